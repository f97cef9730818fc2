// Export files, as the Buckets view reads them before it sends them to the server.

/** Reads the bucket ids of an export document, or says why the file is not one. */
export function exportBucketIds(text: string): string[] {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new Error('The file is not JSON.');
  }
  const buckets =
    doc && typeof doc === 'object' ? (doc as Record<string, unknown>).buckets : undefined;
  if (!buckets || typeof buckets !== 'object' || Array.isArray(buckets))
    throw new Error('The file is not an export: it has no "buckets" object.');
  return Object.values(buckets as Record<string, { id?: unknown }>).map((b, i) =>
    typeof b?.id === 'string' ? b.id : Object.keys(buckets)[i],
  );
}
