// The window program: the application object runs start-up, the event loop
// and exit; the server list view is the content of every document window.
#include "app/CTolvaneApp.h"
#include "app/FrameViewHost.h"

int main(int argc, char** argv) {
    CTolvaneApp app(argc, argv);
    RegisterServerListView();
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    return app.Run(arguments);
}
