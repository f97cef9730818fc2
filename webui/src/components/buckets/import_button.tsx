// Importing export files: each file is read first, so that a file that is not an export is
// named before anything is sent; then all go to the server together.

import { useRef, useState } from 'preact/hooks';
import { api } from '../../api';
import { exportBucketIds } from '../../export_file';
import { ErrorBox } from '../states';

export function ImportButton({ onDone }: { onDone: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [state, setState] = useState<{ busy?: boolean; error?: unknown; done?: string }>({});
  const onFiles = async (files: File[]) => {
    if (files.length === 0) return;
    setState({ busy: true });
    try {
      const ids: string[] = [];
      for (const f of files) {
        try {
          ids.push(...exportBucketIds(await f.text()));
        } catch (e) {
          throw new Error(`${f.name}: ${(e as Error).message}`);
        }
      }
      await api.importFiles(files);
      setState({
        done: `Imported ${ids.length} bucket${ids.length === 1 ? '' : 's'}: ${ids.join(', ')}`,
      });
      onDone();
    } catch (e) {
      setState({ error: e });
    } finally {
      if (input.current) input.current.value = '';
    }
  };
  return (
    <>
      <button type="button" onClick={() => input.current?.click()} disabled={state.busy}>
        {state.busy ? 'Importing…' : 'Import…'}
      </button>
      <input
        ref={input}
        type="file"
        accept=".json,application/json"
        multiple
        hidden
        data-testid="import-input"
        onChange={(e) => onFiles([...((e.target as HTMLInputElement).files ?? [])])}
      />
      {(state.error !== undefined || state.done) && (
        <div style={{ flexBasis: '100%' }} data-testid="import-result">
          {state.error !== undefined ? (
            <ErrorBox error={state.error} title="Import failed" />
          ) : (
            <div class="notice" role="status">
              {state.done}
            </div>
          )}
        </div>
      )}
    </>
  );
}
