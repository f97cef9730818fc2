export function QueryView(_props: { params: URLSearchParams }) {
  return <section><h1>Query</h1></section>;
}
