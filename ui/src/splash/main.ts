import "../app/fonts";

document.getElementById("root")!.textContent = "Zentavira";
