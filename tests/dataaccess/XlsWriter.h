#pragma once
// A minimal writer of Excel 97 workbooks (BIFF8 in a compound file) for the
// import tests: text cells (shared strings), numbers, dates and date-times,
// one or more worksheets. Enough for a reader to see what Excel writes.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <cstring>
#include <variant>

namespace kvtest {

struct XlsCell {
    enum Kind { Blank, Text, Number, Date, DateTime } kind = Blank;
    QString text;
    double number = 0;
    QDateTime when;

    static XlsCell blank() { return {}; }
    static XlsCell str(const QString& s) { XlsCell c; c.kind = Text; c.text = s; return c; }
    static XlsCell num(double v) { XlsCell c; c.kind = Number; c.number = v; return c; }
    static XlsCell date(const QDate& d) { XlsCell c; c.kind = Date; c.when = QDateTime(d, QTime(0, 0)); return c; }
    static XlsCell dateTime(const QDateTime& dt) { XlsCell c; c.kind = DateTime; c.when = dt; return c; }
};

struct XlsSheet {
    QString name;
    QVector<QVector<XlsCell>> rows;
};

class XlsWriter {
public:
    static bool write(const QString& path, const QVector<XlsSheet>& sheets) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        const QByteArray data = compoundFile(workbook(sheets));
        return f.write(data) == data.size();
    }

private:
    static void u16(QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
    static void u32(QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    }
    static void f64(QByteArray& b, double v) {
        char raw[8];
        std::memcpy(raw, &v, 8);
        b.append(raw, 8);
    }
    static void record(QByteArray& out, uint16_t id, const QByteArray& body) {
        u16(out, id);
        u16(out, uint16_t(body.size()));
        out.append(body);
    }
    static QByteArray bof(uint16_t type) {
        QByteArray b;
        u16(b, 0x0600);
        u16(b, type);
        u16(b, 0x0DBB);
        u16(b, 0x07CC);
        u32(b, 0);
        u32(b, 0x06);
        return b;
    }
    static QByteArray utf16(const QString& s) {
        QByteArray b;
        for (QChar c : s) u16(b, c.unicode());
        return b;
    }
    static double serial(const QDateTime& dt) {
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        return double(base.msecsTo(dt)) / 86400000.0;
    }

    static QByteArray workbook(const QVector<XlsSheet>& sheets) {
        // Shared strings.
        QStringList strings;
        int total = 0;
        for (const auto& sheet : sheets)
            for (const auto& row : sheet.rows)
                for (const auto& cell : row)
                    if (cell.kind == XlsCell::Text) {
                        ++total;
                        if (!strings.contains(cell.text)) strings << cell.text;
                    }

        QByteArray globals;
        record(globals, 0x0809, bof(0x0005));
        {
            QByteArray b;
            u16(b, 0x04B0);
            record(globals, 0x0042, b);  // CODEPAGE: UTF-16
            QByteArray d;
            u16(d, 0);
            record(globals, 0x0022, d);  // DATEMODE: 1900
        }
        // Padding (WRITEACCESS) so that the stream is not a small one.
        for (int i = 0; i < 40; ++i) record(globals, 0x005C, QByteArray(112, ' '));
        {
            QByteArray font;
            u16(font, 200);
            u16(font, 0);
            u16(font, 0x7FFF);
            u16(font, 400);
            u16(font, 0);
            font.append(char(0)).append(char(0)).append(char(0)).append(char(0));
            font.append(char(5)).append(char(1));
            font.append(utf16(QStringLiteral("Arial")));
            for (int i = 0; i < 4; ++i) record(globals, 0x0031, font);
        }
        // 15 style XFs, the default cell XF (15), a date XF (16, format 14)
        // and a date-time XF (17, format 22).
        auto xf = [&](uint16_t format, bool style) {
            QByteArray b;
            u16(b, 0);
            u16(b, format);
            u16(b, style ? 0xFFF5 : 0x0001);
            u16(b, 0x0020);
            u16(b, 0);
            u32(b, 0);
            u32(b, 0);
            u16(b, 0x20C0);
            record(globals, 0x00E0, b);
        };
        for (int i = 0; i < 15; ++i) xf(0, true);
        xf(0, false);
        xf(14, false);
        xf(22, false);

        QVector<int> sheetPositions;  // offsets of the lbPlyPos fields
        for (const auto& sheet : sheets) {
            QByteArray b;
            u32(b, 0);
            b.append(char(0)).append(char(0));
            b.append(char(sheet.name.size())).append(char(1));
            b.append(utf16(sheet.name));
            sheetPositions << int(globals.size()) + 4;
            record(globals, 0x0085, b);
        }
        {
            QByteArray b;
            u32(b, uint32_t(total));
            u32(b, uint32_t(strings.size()));
            for (const QString& s : strings) {
                u16(b, uint16_t(s.size()));
                b.append(char(1));
                b.append(utf16(s));
            }
            record(globals, 0x00FC, b);
        }
        record(globals, 0x000A, QByteArray());

        QByteArray stream = globals;
        for (int si = 0; si < sheets.size(); ++si) {
            const auto& sheet = sheets.at(si);
            const uint32_t at = uint32_t(stream.size());
            for (int i = 0; i < 4; ++i) stream[sheetPositions.at(si) + i] = char((at >> (8 * i)) & 0xFF);
            QByteArray s;
            record(s, 0x0809, bof(0x0010));
            int cols = 0;
            for (const auto& row : sheet.rows) cols = std::max(cols, int(row.size()));
            {
                QByteArray b;
                u32(b, 0);
                u32(b, uint32_t(sheet.rows.size()));
                u16(b, 0);
                u16(b, uint16_t(cols));
                u16(b, 0);
                record(s, 0x0200, b);
            }
            for (int r = 0; r < sheet.rows.size(); ++r) {
                for (int c = 0; c < sheet.rows.at(r).size(); ++c) {
                    const XlsCell& cell = sheet.rows.at(r).at(c);
                    QByteArray b;
                    u16(b, uint16_t(r));
                    u16(b, uint16_t(c));
                    switch (cell.kind) {
                    case XlsCell::Blank: continue;
                    case XlsCell::Text:
                        u16(b, 15);
                        u32(b, uint32_t(strings.indexOf(cell.text)));
                        record(s, 0x00FD, b);
                        break;
                    case XlsCell::Number:
                        u16(b, 15);
                        f64(b, cell.number);
                        record(s, 0x0203, b);
                        break;
                    case XlsCell::Date:
                    case XlsCell::DateTime:
                        u16(b, cell.kind == XlsCell::Date ? 16 : 17);
                        f64(b, serial(cell.when));
                        record(s, 0x0203, b);
                        break;
                    }
                }
            }
            record(s, 0x000A, QByteArray());
            stream.append(s);
        }
        return stream;
    }

    // A version 3 compound file with one stream "Workbook" of at least
    // 4096 bytes (so it lives in ordinary sectors).
    static QByteArray compoundFile(QByteArray stream) {
        const uint32_t ENDOFCHAIN = 0xFFFFFFFE, FREESECT = 0xFFFFFFFF, FATSECT = 0xFFFFFFFD, NOSTREAM = 0xFFFFFFFF;
        const uint32_t size = uint32_t(stream.size());
        const uint32_t dataSectors = (size + 511) / 512;
        stream.append(QByteArray(int(dataSectors * 512 - size), '\0'));
        const uint32_t dirSector = dataSectors;
        const uint32_t fatSector = dataSectors + 1;

        QByteArray header;
        header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        header.append(QByteArray(16, '\0'));
        u16(header, 0x003E);
        u16(header, 0x0003);
        u16(header, 0xFFFE);
        u16(header, 0x0009);
        u16(header, 0x0006);
        header.append(QByteArray(6, '\0'));
        u32(header, 0);
        u32(header, 1);  // FAT sectors
        u32(header, dirSector);
        u32(header, 0);
        u32(header, 0x1000);
        u32(header, ENDOFCHAIN);
        u32(header, 0);
        u32(header, ENDOFCHAIN);
        u32(header, 0);
        u32(header, fatSector);
        for (int i = 1; i < 109; ++i) u32(header, FREESECT);

        QByteArray dir;
        auto entry = [&](const QString& name, uint8_t type, uint32_t child, uint32_t start, uint32_t length) {
            QByteArray e;
            QByteArray n = utf16(name);
            if (!name.isEmpty()) u16(n, 0);
            e.append(n);
            e.append(QByteArray(64 - n.size(), '\0'));
            u16(e, uint16_t(name.isEmpty() ? 0 : n.size()));
            e.append(char(type));
            e.append(char(name.isEmpty() ? 0 : 1));
            u32(e, NOSTREAM);
            u32(e, NOSTREAM);
            u32(e, child);
            e.append(QByteArray(16, '\0'));
            u32(e, 0);
            e.append(QByteArray(16, '\0'));
            u32(e, start);
            u32(e, length);
            u32(e, 0);
            dir.append(e);
        };
        entry(QStringLiteral("Root Entry"), 5, 1, ENDOFCHAIN, 0);
        entry(QStringLiteral("Workbook"), 2, NOSTREAM, 0, size);
        entry(QString(), 0, NOSTREAM, 0, 0);
        entry(QString(), 0, NOSTREAM, 0, 0);

        QByteArray fat;
        for (uint32_t i = 0; i < dataSectors; ++i) u32(fat, i + 1 < dataSectors ? i + 1 : ENDOFCHAIN);
        u32(fat, ENDOFCHAIN);  // directory
        u32(fat, FATSECT);
        while (fat.size() < 512) u32(fat, FREESECT);

        return header + stream + dir + fat;
    }
};

}  // namespace kvtest
