export function pagePolicy(dir: string): string;
export function serveWeb(dir: string, port?: number): Promise<{ url: string; close(): Promise<void> }>;
