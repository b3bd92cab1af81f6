// The web edition's entry: the browser host goes in first (modules run in import order),
// then the page's own main module starts exactly as it does in the window. The service
// worker keeps every file the page needs for the next start without a network.
import './install_host';
import '../ui/main';

if ('serviceWorker' in navigator && window.isSecureContext) {
  addEventListener('load', () => {
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('no offline start:', e));
  });
}
