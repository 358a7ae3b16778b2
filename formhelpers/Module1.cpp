#include "formhelpers/Module1.h"

#include "core/KVAPIWrapper.h"
#include "platform/services/Services.h"

#include <QHash>

#include <atomic>

namespace KVHUtilities {

namespace {

// The system version, asked once it is known (0 = not known yet).
std::atomic<int> g_windowsVersion{0};

constexpr int kWin95 = 1;

}  // namespace

int KeyNameToVirtualKey(const QString& token) {
    static const QHash<QString, int> names = [] {
        QHash<QString, int> n{
            {QString(), 0},          {QStringLiteral("%"), 18},         {QStringLiteral("+"), 16},
            {QStringLiteral("^"), 17}, {QStringLiteral("{BACKSPACE}"), 8}, {QStringLiteral("{BS}"), 8},
            {QStringLiteral("{BKSP}"), 8}, {QStringLiteral("{BREAK}"), 19}, {QStringLiteral("{DELETE}"), 46},
            {QStringLiteral("{DEL}"), 46}, {QStringLiteral("{DOWN}"), 40}, {QStringLiteral("{END}"), 35},
            {QStringLiteral("{ENTER}"), 13}, {QStringLiteral("~"), 13}, {QStringLiteral("{ESC}"), 27},
            {QStringLiteral("{HELP}"), 47}, {QStringLiteral("{HOME}"), 36}, {QStringLiteral("{INSERT}"), 45},
            {QStringLiteral("{INS}"), 45}, {QStringLiteral("{LEFT}"), 37}, {QStringLiteral("{NUMLOCK}"), 144},
            {QStringLiteral("{PGDN}"), 34}, {QStringLiteral("{PGUP}"), 33}, {QStringLiteral("{PRTSC}"), 42},
            {QStringLiteral("{RIGHT}"), 39}, {QStringLiteral("{SCROLLLOCK}"), 145}, {QStringLiteral("{TAB}"), 9},
            {QStringLiteral("{UP}"), 38},
        };
        for (int f = 1; f <= 12; ++f) n.insert(QStringLiteral("{F%1}").arg(f), 111 + f);
        for (char c = '0'; c <= '9'; ++c) n.insert(QString(QLatin1Char(c)), c);
        for (char c = 'A'; c <= 'Z'; ++c) n.insert(QString(QLatin1Char(c)), c);
        return n;
    }();
    return names.value(token.toUpper(), 0);
}

void SendKeysEx(const QString& keys, bool wait) {
    if (g_windowsVersion.load() == 0) {
        KVHCore::KVAPIWrapper wrapper;
        g_windowsVersion.store(wrapper.WinVersion());
    }
    if (g_windowsVersion.load() == kWin95) {
        kv::services().keys().send(keys, wait);
        return;
    }
    // The first three tokens: a braced name or a single character each.
    int codes[3] = {0, 0, 0};
    int p = 0;
    for (int& code : codes) {
        QString token;
        if (p < keys.size() && keys[p] == u'{') {
            const int close = keys.indexOf(u'}', p + 1);
            const int end = close < 0 ? int(keys.size()) : close + 1;
            token = keys.mid(p, end - p);
            p = end;
        } else if (p < keys.size()) {
            token = keys.mid(p, 1);
            ++p;
        }
        code = KeyNameToVirtualKey(token);
    }
    kv::services().keys().sendVirtualKeys(codes[0], codes[1], codes[2]);
}

}  // namespace KVHUtilities
