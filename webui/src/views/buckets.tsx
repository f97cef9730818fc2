export function BucketsView(_props: { params: URLSearchParams }) {
  return <section><h1>Buckets</h1></section>;
}
