// The toolbar and store icon, drawn in code: an amber disc with the two hands of a clock,
// edges smoothed by sampling each pixel 4 × 4 times. Returns a PNG file.

import zlib from 'node:zlib';

const AMBER = [245, 158, 11];
const WHITE = [255, 255, 255];

function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** The colour (or null) of the point (x, y) of an icon one unit wide. */
function shade(x, y) {
  const r = Math.hypot(x - 0.5, y - 0.5);
  if (r > 0.47) return null;
  const hand = 0.055;
  if (
    segmentDistance(x, y, 0.5, 0.5, 0.5, 0.2) < hand ||
    segmentDistance(x, y, 0.5, 0.5, 0.72, 0.5) < hand
  )
    return WHITE;
  return AMBER;
}

function png(width, height, rgba) {
  const crcChunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.writeUInt8(8, 8); // bit depth
  ihdr.writeUInt8(6, 9); // RGBA
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++)
    rgba.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    crcChunk('IHDR', ihdr),
    crcChunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    crcChunk('IEND', Buffer.alloc(0)),
  ]);
}

export function drawIcon(size) {
  const S = 4;
  const rgba = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const c = shade((x + (sx + 0.5) / S) / size, (y + (sy + 0.5) / S) / size);
          if (!c) continue;
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
          sum[3] += 1;
        }
      }
      const i = (y * size + x) * 4;
      if (sum[3] > 0) {
        rgba[i] = Math.round(sum[0] / sum[3]);
        rgba[i + 1] = Math.round(sum[1] / sum[3]);
        rgba[i + 2] = Math.round(sum[2] / sum[3]);
        rgba[i + 3] = Math.round((255 * sum[3]) / (S * S));
      }
    }
  }
  return png(size, size, rgba);
}
