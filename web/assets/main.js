// Welcome view of the built-in page: the logo, the product name and a greeting.
const root = document.getElementById("root");

function element(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  if (text) node.textContent = text;
  return node;
}

const logo = element("img", "welcome-logo");
logo.src = "/logo.png";
logo.alt = "";
logo.width = 112;
logo.height = 112;

const hour = new Date().getHours();
const greeting = hour < 6 ? "夜深了" : hour < 12 ? "早上好" : hour < 18 ? "下午好" : "晚上好";

const view = element("main", "welcome");
view.append(
  logo,
  element("h1", "welcome-title", "砚澜助手"),
  element("p", "welcome-text", `${greeting}，有什么可以帮你的？`),
  element("p", "welcome-note", "AI Agent Desktop Client"),
);
root.replaceChildren(view);
