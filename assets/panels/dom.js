// Small DOM helpers shared by the page's panels. Texts are always set as text,
// never parsed as HTML: order data comes from outside.

export const byId = (id) => document.getElementById(id);

export function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Leaves the node alone when it already shows the text, so that a redraw of
// an unchanged row or strip touches nothing.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function option(value, text) {
  const node = document.createElement('option');
  node.value = value;
  node.textContent = text;
  return node;
}
