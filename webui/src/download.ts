// Saving a document that the page made or fetched as a file on the user's machine.

/** Offers `blob` for download under the file name `name`. */
export function downloadBlob(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Long enough for the browser to start saving even a large file.
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Offers `doc`, as indented JSON, for download under the file name `name`. */
export function downloadJson(name: string, doc: unknown): void {
  const text = JSON.stringify(doc, null, 2);
  downloadBlob(name, new Blob([text], { type: 'application/json' }));
}
