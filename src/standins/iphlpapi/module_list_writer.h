// The list of modules loaded in this process, kept in the state folder
// (standin_files.h) as modules-<pid>.txt: "module <file name>" for every
// module, so a run can show that a system library that imports IP Helper
// was answered by the stand-in too.
#pragma once

namespace orvel::standin {

// Starts the thread that rewrites the list whenever it changes, looking
// about once a second. The thread is never joined: it ends with the
// process, and listing the modules on every call would slow every call.
void StartModuleListWriter();

}  // namespace orvel::standin
