// Runs every registered test class of this executable. Each process gets its own HOME, so the
// documents folder and the preferences are temporary. Arguments: an optional class name first
// (run only that class), then the usual Qt Test arguments.
#include "shared/platform/guarded_application.h"
#include "test_registry.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

namespace kestrova::test {
std::vector<std::pair<const char*, TestFactory>>& registry() {
    static std::vector<std::pair<const char*, TestFactory>> r;
    return r;
}
} // namespace kestrova::test

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kestrova::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName("KestrovaTest");
    QApplication::setApplicationName("kestrova-test");

    const char* only = nullptr;
    std::vector<char*> args{argv[0]};
    int i = 1;
    if (argc > 1 && argv[1][0] != '-') only = argv[i++];
    for (; i < argc; ++i) args.push_back(argv[i]);

    int failed = 0;
    for (auto& [name, factory] : kestrova::test::registry()) {
        if (only && std::strcmp(only, name) != 0) continue;
        auto object = factory();
        failed += QTest::qExec(object.get(), int(args.size()), args.data());
    }
    return failed == 0 ? 0 : 1;
}
