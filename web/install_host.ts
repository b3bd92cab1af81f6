// Runs before the page's main module (see start.ts): its first host call finds the bridge.
import { installBrowserHost } from './browser_host';

installBrowserHost();
