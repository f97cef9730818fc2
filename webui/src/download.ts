// Saving a document that the page made as a file on the user's machine.

/** Offers `doc`, as indented JSON, for download under the file name `name`. */
export function downloadJson(name: string, doc: unknown): void {
  const text = JSON.stringify(doc, null, 2);
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
