// The "verdel: check" task: `verdel-dev check . --format line` in a workspace folder, each error
// on one line with its hint, shown as a problem on its line through the verdel-check matcher. In tasks.json: { "type": "verdel", "command": "check" }.
const vscode = require("vscode");

function checkTask(folder, definition) {
  const execution = new vscode.ProcessExecution("verdel-dev", ["check", ".", "--format", "line"], {
    cwd: folder.uri.fsPath,
  });
  return new vscode.Task(definition, folder, "check", "verdel", execution, ["$verdel-check"]);
}

function activate(context) {
  const provider = {
    provideTasks() {
      return (vscode.workspace.workspaceFolders || [])
        .filter((folder) => folder.uri.scheme === "file")
        .map((folder) => checkTask(folder, { type: "verdel", command: "check" }));
    },
    resolveTask(task) {
      const folder = task.scope && task.scope.uri ? task.scope : undefined;
      if (!folder || task.definition.command !== "check") {
        return undefined;
      }
      return checkTask(folder, task.definition);
    },
  };
  context.subscriptions.push(vscode.tasks.registerTaskProvider("verdel", provider));
}

function deactivate() {}

module.exports = { activate, deactivate };
