// The entry script. It stays tiny so that the entry page's placeholder can
// be painted before the application starts: the application's code is
// fetched at once and started in a task of its own.
const application = import("./startApp");
const turn = new Promise<void>((resolve) => setTimeout(resolve, 0));

void Promise.all([application, turn]).then(([{ startApp }]) => startApp());
