#include "main_window.h"

namespace tessaro {

// Start-up step 15: the update check runs here, and start-up waits for it. Not in place yet.
void TMainForm::CheckUpdate() {}

}  // namespace tessaro
