#include "core/KVWindowFunctions.h"

#include "core/KVAPIWrapper.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"
#include "platform/services/Services.h"

#include <QWidget>

#include <cmath>

namespace KVHCore {

KV_REGISTER_CLASS(KVWindowFunctions, "KVHCore.KVWindowFunctions", "");

namespace {

constexpr int kStateNormal = 0;
constexpr int kStateMinimized = 1;
constexpr int kStateMaximized = 2;

QWidget* formOf(const kv::ObjectRef& frm) {
    auto* w = qobject_cast<QWidget*>(frm.get());
    if (!w || !w->isWindow()) kv::raiseRuntime(kv::rt::TypeMismatch);
    return w;
}

int windowState(const QWidget* form) {
    const Qt::WindowStates s = form->windowState();
    if (s.testFlag(Qt::WindowMinimized)) return kStateMinimized;
    if (s.testFlag(Qt::WindowMaximized) || s.testFlag(Qt::WindowFullScreen)) return kStateMaximized;
    return kStateNormal;
}

void setWindowState(QWidget* form, int state) {
    Qt::WindowStates s = form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == kStateMinimized) s |= Qt::WindowMinimized;
    else if (state == kStateMaximized) s |= Qt::WindowMaximized;
    else if (state != kStateNormal) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    form->setWindowState(s);
}

// Geometry in twips: Left and Top of the outer frame, Width and Height of
// the outer frame.
float twipsX(int pixels) { return float(pixels * kv::TwipsPerPixelX()); }
float twipsY(int pixels) { return float(pixels * kv::TwipsPerPixelY()); }
int pixelsX(double twips) { return int(std::lround(twips / kv::TwipsPerPixelX())); }
int pixelsY(double twips) { return int(std::lround(twips / kv::TwipsPerPixelY())); }

void checkMovable(const QWidget* form) {
    if (windowState(form) != kStateNormal)
        kv::raise(384, QString(), QStringLiteral("A form can't be moved or sized while minimized or maximized"));
}

QString singleText(float value) { return kv::Variant(value).toString(); }
float singleOf(const QString& text) { return kv::Variant(text).toSingle(); }

void setLeft(QWidget* f, float twips) {
    checkMovable(f);
    f->move(pixelsX(twips), f->pos().y());
}
void setTop(QWidget* f, float twips) {
    checkMovable(f);
    f->move(f->pos().x(), pixelsY(twips));
}
void setWidth(QWidget* f, double twips) {
    checkMovable(f);
    const int frameExtra = f->frameGeometry().width() - f->width();
    f->resize(std::max(0, pixelsX(twips) - frameExtra), f->height());
}
void setHeight(QWidget* f, double twips) {
    checkMovable(f);
    const int frameExtra = f->frameGeometry().height() - f->height();
    f->resize(f->width(), std::max(0, pixelsY(twips) - frameExtra));
}

QString formName(QWidget* form) {
    kv::Variant name;
    if (kv::resumeNext([&] { name = kv::getProperty(form, QStringLiteral("Name")); }, kv::OnError::LeaveErr)) return name.toString();
    return form->objectName();
}

}  // namespace

KVWindowFunctions::KVWindowFunctions(QObject* parent) : QObject(parent) {}

QString KVWindowFunctions::sectionFor(QWidget* form, const QString& savename) {
    QString number;
    kv::resumeNext([&] { number = kv::getProperty(form, QStringLiteral("WindowNumber")).toString(); }, kv::OnError::LeaveErr);
    return QStringLiteral("Windows\\") + savename + number;
}

void KVWindowFunctions::save(const QString& appname, QWidget* form, const QString& savename) {
    const QString section = sectionFor(form, savename);
    const int state = windowState(form);
    if (state == kStateMinimized) return;
    if (state == kStateNormal) {
        const QRect frame = form->frameGeometry();
        kv::SaveSetting(appname, section, QStringLiteral("Left"), singleText(twipsX(frame.x())));
        kv::SaveSetting(appname, section, QStringLiteral("Top"), singleText(twipsY(frame.y())));
        kv::SaveSetting(appname, section, QStringLiteral("Width"), singleText(twipsX(frame.width())));
        kv::SaveSetting(appname, section, QStringLiteral("Height"), singleText(twipsY(frame.height())));
    }
    kv::SaveSetting(appname, section, QStringLiteral("WinStat"), QString::number(state));
}

void KVWindowFunctions::restore(const QString& appname, QWidget* form, const QString& savename) {
    KVAPIWrapper api;
    if (api.ControlDown()) return;
    const QString section = sectionFor(form, savename);

    setLeft(form, singleOf(kv::GetSetting(appname, section, QStringLiteral("Left"), QStringLiteral("0"))));
    setTop(form, singleOf(kv::GetSetting(appname, section, QStringLiteral("Top"), QStringLiteral("0"))));

    // A stored size that equals the current one counts as none: the form's
    // own GetWidth/GetHeight decides then (left alone when it has none).
    const float width = twipsX(form->frameGeometry().width());
    if (singleOf(kv::GetSetting(appname, section, QStringLiteral("Width"), singleText(width))) != width) {
        setWidth(form, singleOf(kv::GetSetting(appname, section, QStringLiteral("Width"), singleText(width))));
    } else {
        kv::resumeNext([&] { setWidth(form, kv::callMethod(form, QStringLiteral("GetWidth")).toDouble()); }, kv::OnError::LeaveErr);
    }
    const float height = twipsY(form->frameGeometry().height());
    if (singleOf(kv::GetSetting(appname, section, QStringLiteral("Height"), singleText(height))) != height) {
        setHeight(form, singleOf(kv::GetSetting(appname, section, QStringLiteral("Height"), singleText(height))));
    } else {
        kv::resumeNext([&] { setHeight(form, kv::callMethod(form, QStringLiteral("GetHeight")).toDouble()); }, kv::OnError::LeaveErr);
    }
    setWindowState(form, kv::Variant(kv::GetSetting(appname, section, QStringLiteral("WinStat"), QStringLiteral("0"))).toInteger());
}

void KVWindowFunctions::KVSaveWindowState2(const QString& appname, kv::ObjectRef& frm, const QString& savename) {
    save(appname, formOf(frm), savename);
}

void KVWindowFunctions::KVRestoreWindowState2(const QString& appname, kv::ObjectRef& frm, const QString& savename) {
    restore(appname, formOf(frm), savename);
}

void KVWindowFunctions::KVSaveWindowState(const QString& appname, kv::ObjectRef& frm) {
    QWidget* form = formOf(frm);
    save(appname, form, formName(form));
}

void KVWindowFunctions::KVRestoreWindowState(const QString& appname, kv::ObjectRef& frm) {
    QWidget* form = formOf(frm);
    restore(appname, form, formName(form));
}

}  // namespace KVHCore
