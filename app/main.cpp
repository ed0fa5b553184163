// Process entry: the application, the main window (FormCreate runs in its constructor),
// then the message loop until the program is asked to end.
#include "base/version.h"
#include "widgets/application.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  tessaro::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
  QCoreApplication::setApplicationVersion(QLatin1String(tessaro::kVersion));
  tessaro::TMainForm form;
  if (tessaro::TApplication::TerminateRequested()) return 0;  // a failed start ends here
  form.show();
  return app.run();
}
