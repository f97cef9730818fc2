// A small observable value kept in the browser's storage (localStorage), shared by every
// component that reads it.

import { useEffect, useState } from 'preact/hooks';

export interface Store<T> {
  get(): T;
  set(value: T): void;
  subscribe(fn: (value: T) => void): () => void;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null; // storage can be switched off by the browser
  }
}

/** A store under `key`; `read` turns what was stored (parsed JSON, or undefined when nothing
 * was stored or it does not parse) into a valid value. */
export function persistentStore<T>(
  key: string,
  read: (raw: unknown) => T,
): Store<T> & {
  key: string;
} {
  const ls = storage();
  let raw: unknown = undefined;
  try {
    const text = ls?.getItem(key);
    if (text != null) raw = JSON.parse(text);
  } catch {
    raw = undefined;
  }
  let value = read(raw);
  const listeners = new Set<(v: T) => void>();
  return {
    key,
    get: () => value,
    set(v: T) {
      value = v;
      try {
        ls?.setItem(key, JSON.stringify(v));
      } catch {
        // full or switched off: the value still holds for this page
      }
      listeners.forEach((fn) => fn(v));
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

/** Whether this browser's storage holds a value under `key` (one that was saved here). */
export function hasStored(key: string): boolean {
  try {
    return storage()?.getItem(key) != null;
  } catch {
    return false;
  }
}

export function useStore<T>(store: Store<T>): T {
  const [value, setValue] = useState(store.get());
  useEffect(() => {
    setValue(store.get());
    return store.subscribe(setValue);
  }, [store]);
  return value;
}
