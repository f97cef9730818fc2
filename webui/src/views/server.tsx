export function ServerView() {
  return <section><h1>Server</h1></section>;
}
