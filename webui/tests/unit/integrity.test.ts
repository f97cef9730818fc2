import { describe, expect, it } from 'vitest';
import { integrityWarning } from '../../src/integrity';

describe('integrityWarning', () => {
  const file = '/home/u/.local/share/hourlight/hl-server/sqlite.v1.db';
  const backup =
    '/home/u/.local/share/hourlight/hl-server/backups/sqlite.v1_20270101T000000Z.db.zst';
  it.each([
    ['no report (an older server)', null, null],
    ['the check still running', { state: 'checking', file }, null],
    ['a sound file', { state: 'ok', file }, null],
  ] as const)('says nothing for %s', (_name, report, expected) => {
    expect(integrityWarning(report)).toBe(expected);
  });

  it('names the file and the command that restores the newest backup', () => {
    const text = integrityWarning({ state: 'damaged', file, problem: 'page 3', backup });
    expect(text).toContain(`The database file ${file} is damaged`);
    expect(text).toContain(`hl-server --restore ${backup}`);
  });

  it('says what to do when there is no backup', () => {
    const text = integrityWarning({ state: 'damaged', file, problem: 'page 3', backup: null });
    expect(text).toContain('No backup was found');
    expect(text).not.toContain('--restore');
  });
});
