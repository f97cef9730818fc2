export function TimelineView(_props: { params: URLSearchParams }) {
  return <section><h1>Timeline</h1></section>;
}
