#pragma once
// KVToolTip: one tooltip window per object, and the controls of a host
// form registered with it, each with its own text. Tools are identified by
// their control's window handle; the object keeps no list of its own and
// asks the window each time.

#include <QObject>
#include <QString>

#include <cstdint>

namespace kv {
class ToolTipWindow;
struct ToolInfo;
}  // namespace kv

namespace KVHCore {

// Module ToolTip.
namespace ToolTip {
// The signed 16-bit value in the low half of a stored 32-bit value.
int16_t ReadInteger(int32_t stored);
int32_t MaxLong(int32_t a, int32_t b);
// The text up to its first NUL character (the whole text without one).
QString TrimAtNul(const QString& text);
}  // namespace ToolTip

enum ttDelayTimeConstants : int32_t {
    ttDelayDefault = 0,
    ttDelayInitial = 3,
    ttDelayShow = 2,
    ttDelayReshow = 1,
    ttDelayMask = 3,
};
enum ttMarginConstants : int32_t { ttMarginLeft = 0, ttMarginTop = 1, ttMarginRight = 2, ttMarginBottom = 3 };

class KVToolTip : public QObject {
    Q_OBJECT
    Q_PROPERTY(int m_hwndTT READ hwndTT WRITE setHwndTT)
    Q_PROPERTY(int m_cMaxTip READ cMaxTip WRITE setCMaxTip)
    Q_PROPERTY(int BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(int ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int hWnd READ hWnd)
    Q_PROPERTY(short MaxTipWidth READ MaxTipWidth WRITE setMaxTipWidth)
    Q_PROPERTY(short ToolCount READ ToolCount)

public:
    explicit KVToolTip(QObject* parent = nullptr);
    ~KVToolTip() override;

    int hwndTT() const { return m_hwndTT; }
    void setHwndTT(int handle) { m_hwndTT = handle; }
    int cMaxTip() const { return m_cMaxTip; }
    void setCMaxTip(int size) { m_cMaxTip = size; }

    // Makes the tooltip window (parent: the window with that handle, 0 for
    // none); True when the object has one.
    Q_INVOKABLE bool Create(int& lngHandle);
    // Destroys the window (once; the stored handle stays as it was).
    Q_INVOKABLE void Class_Terminate();
    Q_INVOKABLE bool AddTool(int FormHandle, int ControlHandle);
    Q_INVOKABLE bool AddTool(int FormHandle, int ControlHandle, QString& sText);
    Q_INVOKABLE bool RemoveTool(int& ControlHandle);

    int BackColor() const;
    void setBackColor(int color);
    int ForeColor() const;
    void setForeColor(int color);
    Q_INVOKABLE int DelayTime(int& dwType) const;
    Q_INVOKABLE void setDelayTime(int& dwType, int milliseconds);
    int hWnd() const { return m_hwndTT; }
    Q_INVOKABLE int Margin(int& dwType) const;
    Q_INVOKABLE void setMargin(int& dwType, int pixels);
    short MaxTipWidth() const;
    void setMaxTipWidth(short width);
    short ToolCount() const;
    Q_INVOKABLE QString ToolText(int& ControlHandle) const;
    Q_INVOKABLE void setToolText(int& ControlHandle, const QString& text);

    // The live window of m_hwndTT (nullptr when none).
    kv::ToolTipWindow* window() const;

private:
    bool findTool(int32_t controlHandle, kv::ToolInfo& tool) const;

    int m_hwndTT = 0;
    int m_cMaxTip = 0;
};

}  // namespace KVHCore
