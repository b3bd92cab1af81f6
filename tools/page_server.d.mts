import type { Browser } from 'playwright-core';

export interface Server {
  url: string;
  close(): Promise<void>;
}
export type Found = { html: string } | { file: string } | null;
export function startServer(resolve: (url: URL) => Found): Promise<Server>;
export function fileUnder(dir: string, pathname: string): Found;
export function launchChromium(): Promise<Browser>;
export function fakeHostScript(root: string): Promise<string>;
