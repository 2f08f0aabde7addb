document.getElementById("root")!.textContent = "Zentavira";
