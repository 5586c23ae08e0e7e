// Fills the page's fixed texts that name the operating system from the
// platform's wording.

import { WORDING } from '../workflow/platform-wording.js';

export function showPlatformWording() {
  for (const element of document.querySelectorAll('[data-wording]')) {
    element.textContent = WORDING[element.dataset.wording] ?? '';
  }
}
