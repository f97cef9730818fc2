// The browser's short name in the bucket id: "chromium", "chrome", "edge", "brave", "opera",
// "vivaldi", "firefox", ...

interface Brand {
  brand: string;
}

const CHROMIUM_BRANDS: [string, string][] = [
  ['Google Chrome', 'chrome'],
  ['Microsoft Edge', 'edge'],
  ['Brave', 'brave'],
  ['Opera', 'opera'],
  ['Vivaldi', 'vivaldi'],
];

/** From Firefox's own name (runtime.getBrowserInfo) when there is one, else from the
 * Chromium brand list, else from the user-agent text. */
export function browserName(
  firefoxName: string | undefined,
  brands: Brand[] | undefined,
  userAgent: string,
): string {
  if (firefoxName)
    return (
      firefoxName
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, '-')
        .replace(/^-|-$/g, '') || 'firefox'
    );
  const names = (brands ?? []).map((b) => b.brand);
  for (const [brand, name] of CHROMIUM_BRANDS) if (names.includes(brand)) return name;
  if (names.includes('Chromium')) return 'chromium';
  if (/\bEdg\//.test(userAgent)) return 'edge';
  if (/\bOPR\//.test(userAgent)) return 'opera';
  if (/\bVivaldi\//.test(userAgent)) return 'vivaldi';
  if (/\bFirefox\//.test(userAgent)) return 'firefox';
  if (/\bChromium\//.test(userAgent)) return 'chromium';
  if (/\bChrome\//.test(userAgent)) return 'chrome';
  return 'chromium';
}
