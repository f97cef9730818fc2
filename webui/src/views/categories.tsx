export function CategoriesView() {
  return <section><h1>Categories</h1></section>;
}
