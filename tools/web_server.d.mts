export function pagePolicy(dir: string): string;
export function serveWeb(
  dir: string,
  port?: number,
  served?: (file: string, bytes: number) => void,
): Promise<{ url: string; close(): Promise<void> }>;
