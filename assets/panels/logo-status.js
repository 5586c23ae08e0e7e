// The logo status line of the settings panel: it follows the preview's logo,
// which shows exactly when a logo is in use and could be decoded.

import { byId } from './dom.js';
const LOGO_FILE_SETTLE_MS = 100;

export function updateLogoStatus() {
  const logo = byId('logo-preview');
  const loaded = !logo.hidden && Boolean(logo.getAttribute('src'));
  byId('logo-saved-status').textContent = loaded ? '✓ Logo saved and loaded' : 'No logo saved';
}

export function startLogoStatus() {
  new MutationObserver(updateLogoStatus).observe(byId('logo-preview'), {
    attributes: true,
    attributeFilter: ['src', 'hidden'],
  });
  byId('logo').addEventListener('change', () => setTimeout(updateLogoStatus, LOGO_FILE_SETTLE_MS));
  updateLogoStatus();
  if (document.readyState === 'complete') updateLogoStatus();
  else window.addEventListener('load', updateLogoStatus);
}
