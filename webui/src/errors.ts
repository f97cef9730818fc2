// How the dashboard words an error: the server's own message, with the kind of a query error in
// words. The server's class names ("QueryParseException", "hl::transform::RegexError") and HTTP
// statuses are for developers and stay out of the text.

const KINDS: Record<string, string> = {
  QueryParseException: 'The query cannot be read:',
  QueryInterpretException: 'The query cannot be run:',
  QueryFunctionException: 'A function of the query failed:',
};

/** The words for a query error kind the server names, or null for a kind without words. */
export function errorKindText(type: string): string | null {
  return KINDS[type] ?? null;
}

/** A class name at the start of a message ("hl::transform::RegexError: ...", "TypeError: ..."). */
const CLASS_PREFIX = /^(?:[A-Za-z_][\w]*::)*[A-Z][\w]*(?:Error|Exception): /;

/** The message of an error, without a class name in front of it. */
export function errorMessage(error: unknown): string {
  const text =
    error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  return text.replace(CLASS_PREFIX, '') || 'Something went wrong.';
}
