self.postMessage('worker ' + new URL(import.meta.url).pathname);
