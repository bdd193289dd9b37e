/*
 * Draws the result of an AAF check as an A4 PDF in memory, with Pango for text and Cairo for the
 * page, and saves it where the user chooses. build checks typeface and logo, derives a Report, and
 * lets the section functions append Blocks whose heights are measured in advance. One loop then
 * places the Blocks from top to bottom and breaks pages by those heights alone. Painter measures
 * and draws through the same layout function, which keeps measured and drawn sizes in step; a size
 * changed in a draw function must be changed in its height function too.
 */
#include "services/pdf/aaf_check_pdf_export.h"

#include "core/model/aaf_check_explanations.h"
#include "io/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace mirelo {
namespace {

// A4 portrait in points, with no page margin: the header and footer bands run edge to edge.
constexpr double pageWidth = 595.28;
constexpr double pageHeight = 841.89;
constexpr double sideInset = 36;
// 595.28 - 72 = 523.28 points between the two insets.
constexpr double bodyWidth = pageWidth - 2 * sideInset;

constexpr auto author = "Tarvo AI";
constexpr auto creator = "REV Uvedaru";
const QString logoRelativePath = QStringLiteral("assets/logo/logotype-white-transparent.png");

struct Rgb {
    double r, g, b;
};

// Takes 0xRRGGBB apart into the 0..1 parts Cairo wants: 0xE14402 gives 225, 68 and 2, each over
// 255, so about 0.88, 0.27 and 0.01.
constexpr Rgb hex(unsigned v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

constexpr Rgb black = hex(0x000000);
constexpr Rgb white = hex(0xFFFFFF);
constexpr Rgb dark = hex(0x1A1B1F);
constexpr Rgb grey = hex(0x6B7280);
constexpr Rgb lightGrey = hex(0x9CA3AF);
constexpr Rgb orange = hex(0xE14402);
constexpr Rgb footerGround = hex(0xF3F4F5);
constexpr Rgb cellGround = hex(0xF7F7F9);
constexpr Rgb cellBorder = hex(0xE3E4E8);

// The look of a status: the word in the pill, its colour and the ground behind it. The colour also
// paints the bar at the left of an issue row.
struct Mark {
    const char* text;
    Rgb colour;
    Rgb background;
};

Mark markOf(CheckStatus status) {
    switch (status) {
    case CheckStatus::pass:
        return {"PASS", hex(0x1DB860), hex(0xE6F7EE)};
    case CheckStatus::warn:
        return {"REVIEW", hex(0xE14402), hex(0xFBE3D5)};
    case CheckStatus::fail:
        return {"FAIL", hex(0xE53E3E), hex(0xFBDDDD)};
    case CheckStatus::info:
        break;
    }
    // Reached for info, and for a value outside the enum.
    return {"INFO", hex(0x6B7280), hex(0xEEEEF1)};
}

// Makes a C library's release function part of the unique_ptr type, so the object is freed on
// every way out, early error returns included.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
// g_object_unref takes an untyped pointer and so does not fit the Deleter's function parameter;
// this gives it the typed signature.
template <class T> void unrefObject(T* p) {
    g_object_unref(p);
}
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using Layout = std::unique_ptr<PangoLayout, Deleter<PangoLayout, unrefObject<PangoLayout>>>;
using FontDesc = std::unique_ptr<PangoFontDescription,
                                 Deleter<PangoFontDescription, pango_font_description_free>>;

struct Font {
    double size;
    bool bold = false;
    // Extra points after each letter; 0 sets no attribute at all, which draw uses to tell plain
    // text from spaced text.
    double letterSpacing = 0;
};

// How a text is set. Alignment takes effect only together with wrapWidth, since a single line has
// no width to be aligned in.
struct TextStyle {
    Font font;
    Rgb colour = dark;
    // Wrap at this width; 0: one line.
    double wrapWidth = 0;
    // Factor on the line height, such as 1.5; 0 leaves Pango's own spacing.
    double lineSpacing = 0;
    PangoAlignment align = PANGO_ALIGN_LEFT;
};

// Measures and draws on one Cairo context. The context is borrowed, so a Painter must not be used
// once its owner has released it.
class Painter {
public:
    Painter(cairo_t* cr, QString family) : cr_(cr), family_(std::move(family)) {}

    cairo_t* cr() const { return cr_; }

    // The one place where text is set. Measuring and drawing both come here, so a height measured
    // for a Block holds when it is drawn later with the same style.
    Layout layout(const QString& text, const TextStyle& style) const {
        Layout l(pango_cairo_create_layout(cr_));
        // One layout unit is one point: the PDF surface works in points, not in screen pixels.
        pango_cairo_context_set_resolution(pango_layout_get_context(l.get()), 72);
        // Pango has to be told that the context was altered after the layout was made, or it could
        // go on using the old resolution.
        pango_layout_context_changed(l.get());
        FontDesc desc(pango_font_description_new());
        pango_font_description_set_family(desc.get(), family_.toUtf8().constData());
        pango_font_description_set_weight(desc.get(), style.font.bold ? PANGO_WEIGHT_BOLD
                                                                      : PANGO_WEIGHT_NORMAL);
        // Pango counts in 1/1024 of a unit: 9.5 points become 9728. An absolute size is not scaled
        // by the resolution again.
        pango_font_description_set_absolute_size(desc.get(), style.font.size * PANGO_SCALE);
        pango_layout_set_font_description(l.get(), desc.get());
        const QByteArray utf8 = text.toUtf8();
        // The layout keeps its own copy of the text, so the local byte array may go.
        pango_layout_set_text(l.get(), utf8.constData(), int(utf8.size()));
        if (style.font.letterSpacing != 0) {
            // A new attribute covers the whole text unless told otherwise. The layout takes its
            // own reference to the list, hence the unref of ours.
            PangoAttrList* attrs = pango_attr_list_new();
            pango_attr_list_insert(
                attrs, pango_attr_letter_spacing_new(int(style.font.letterSpacing * PANGO_SCALE)));
            pango_layout_set_attributes(l.get(), attrs);
            pango_attr_list_unref(attrs);
        }
        if (style.wrapWidth > 0) {
            pango_layout_set_width(l.get(), int(style.wrapWidth * PANGO_SCALE));
            // Breaks between words, and inside a word when it alone is wider than the line, as a
            // long file name can be.
            pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(l.get(), style.align);
        } else {
            // Line breaks inside the text do not start new lines, so a one-line text keeps the
            // height of one line whatever it contains.
            pango_layout_set_single_paragraph_mode(l.get(), TRUE);
        }
        if (style.lineSpacing > 0)
            pango_layout_set_line_spacing(l.get(), float(style.lineSpacing));
        return l;
    }

    // The logical rectangle counts advances and full line height, not just the ink, so a word
    // without descenders is as high as one with them and rows line up.
    static double width(const Layout& l) {
        PangoRectangle logical;
        pango_layout_get_extents(l.get(), nullptr, &logical);
        return double(logical.width) / PANGO_SCALE;
    }
    static double height(const Layout& l) {
        PangoRectangle logical;
        pango_layout_get_extents(l.get(), nullptr, &logical);
        return double(logical.height) / PANGO_SCALE;
    }

    double textHeight(const QString& text, const TextStyle& style) const {
        return height(layout(text, style));
    }
    double textWidth(const QString& text, const TextStyle& style) const {
        return width(layout(text, style));
    }

    void colour(Rgb c) const { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }

    // x and y are the top left corner of the text, not its baseline. Saving and restoring keeps
    // the colour and the font from reaching what is drawn next.
    void draw(const Layout& l, double x, double y, Rgb c) const {
        cairo_save(cr_);
        colour(c);
        // Letter-spaced text (the only text with attributes) goes out as one cluster: the
        // PDF then carries the words themselves, so that copying or searching the report
        // finds "AAF REPORT" rather than single letters.
        if (!pango_layout_get_attributes(l.get()) || !showAsOneCluster(l, x, y)) {
            cairo_move_to(cr_, x, y);
            pango_cairo_show_layout(cr_, l.get());
        }
        cairo_restore(cr_);
    }

    // Places the glyphs by hand and gives Cairo the whole text as the meaning of all of them
    // together. It returns false before anything is drawn, so that draw can fall back to the
    // ordinary way.
    bool showAsOneCluster(const Layout& l, double x, double y) const {
        if (pango_layout_get_line_count(l.get()) != 1)
            return false;
        PangoLayoutLine* line = pango_layout_get_line_readonly(l.get(), 0);
        // A second run means a change of font or script, which one call with one scaled font
        // cannot show. An empty text has no run at all.
        if (!line || !line->runs || line->runs->next)
            return false;
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        cairo_scaled_font_t* font =
            pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
        if (!font)
            return false;
        // Cairo places glyphs on the baseline, so the distance from the layout's top is added to
        // y.
        const double baseline = y + double(pango_layout_get_baseline(l.get())) / PANGO_SCALE;
        std::vector<cairo_glyph_t> glyphs;
        double pen = x;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            // Empty glyphs and the boxes for unknown characters are no real glyphs of the font;
            // Pango's own drawing knows how to treat them.
            if (g.glyph == PANGO_GLYPH_EMPTY || (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG))
                return false;
            glyphs.push_back({g.glyph, pen + double(g.geometry.x_offset) / PANGO_SCALE,
                              baseline + double(g.geometry.y_offset) / PANGO_SCALE});
            // The width already holds the letter spacing, so it needs no adding here.
            pen += double(g.geometry.width) / PANGO_SCALE;
        }
        const char* utf8 = pango_layout_get_text(l.get());
        const int bytes = int(strlen(utf8));
        // One cluster that ties all bytes to all glyphs; both counts must match the totals passed
        // below, or Cairo rejects the call.
        const cairo_text_cluster_t cluster{bytes, int(glyphs.size())};
        cairo_set_scaled_font(cr_, font);
        cairo_show_text_glyphs(cr_, utf8, bytes, glyphs.data(), int(glyphs.size()), &cluster, 1,
                               cairo_text_cluster_flags_t(0));
        return true;
    }

    // Draws one line; `clipWidth` > 0 cuts it off at that width.
    double text(const QString& text, const TextStyle& style, double x, double y,
                double clipWidth = 0) const {
        const Layout l = layout(text, style);
        cairo_save(cr_);
        if (clipWidth > 0) {
            // Leaves 2 points above and below the line, so that the clip cuts at the right but
            // does not shave the letters.
            cairo_rectangle(cr_, x, y - 2, clipWidth, height(l) + 4);
            cairo_clip(cr_);
        }
        draw(l, x, y, style.colour);
        // A clip can only shrink until the saved state returns, so it must not outlive this line
        // of text.
        cairo_restore(cr_);
        // The full line height, also when the text was clipped; summaryCell places the value below
        // the label with it.
        return height(l);
    }

    // Only lays the path; the caller fills, strokes or clips with it. The corners run clockwise
    // from the top right, and cairo_arc adds the straight edges between them.
    void roundedRect(double x, double y, double w, double h, double r) const {
        // A radius above half the shorter side would make the corner arcs overlap: 8 in a box 14
        // high becomes 7.
        r = std::min({r, w / 2, h / 2});
        // Without a fresh sub-path the first arc would be joined by a line to wherever the last
        // drawing ended.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr_);
    }

    void box(double x, double y, double w, double h, double r, Rgb ground, Rgb border,
             double borderWidth) const {
        roundedRect(x, y, w, h, r);
        colour(ground);
        // Keeps the path for the border. The stroke is centred on it, so half the border lies
        // outside the given rectangle.
        cairo_fill_preserve(cr_);
        colour(border);
        cairo_set_line_width(cr_, borderWidth);
        cairo_stroke(cr_);
    }

    void fillRect(double x, double y, double w, double h, Rgb c) const {
        colour(c);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
    }

    // A link area on the current page.
    void link(double x, double y, double w, double h, const QString& uri) const {
        QString quoted = uri;
        // The address stands in single quotes inside the tag. Backslashes are doubled first; the
        // other way round, those added before the quotes would be doubled as well.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        // The address is filled in last, so a piece of it like %20 is not taken for a placeholder.
        // The numbers are written with a decimal point whatever the locale.
        const QByteArray attributes = QStringLiteral("rect=[%1 %2 %3 %4] uri='%5'")
                                          .arg(x, 0, 'f', 2)
                                          .arg(y, 0, 'f', 2)
                                          .arg(w, 0, 'f', 2)
                                          .arg(h, 0, 'f', 2)
                                          .arg(quoted)
                                          .toUtf8();
        // The rectangle alone gives the clickable area, so nothing is drawn between begin and end.
        cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.constData());
        cairo_tag_end(cr_, CAIRO_TAG_LINK);
    }

private:
    cairo_t* cr_;
    QString family_;
};

// One piece of the body flow: its height, the gap above it, and how to draw it at a top.
struct Block {
    // Left out when the block is the first on a page.
    double gapBefore = 0;
    double height = 0;
    // Moves to the next page together with the block after it (section titles).
    bool keepWithNext = false;
    // Called after the function that made the block has returned, so it must hold copies of what
    // it needs and no references to locals.
    std::function<void(const Painter&, double top)> draw;
};

// Everything one report shows, derived once.
struct Report {
    // A reference, not a copy: the caller's result must live as long as the report.
    const AafCheckResult& result;
    QString aafName;
    qint64 analysisMs;
    QString stamp;
    QList<CheckEntry> failures;
    QList<CheckEntry> warnings;
    // The failures followed by the warnings, the order in which the rows appear.
    QList<CheckEntry> issues;
    bool allClear = true;
};

// Sorts the entries by status across both lists. Within failures and within warnings, summary
// entries come before advisory ones; pass and info entries are left out and do not stop the report
// from being all clear.
Report deriveReport(const AafCheckResult& result, const QString& aafName, qint64 analysisMs,
                    const QDateTime& now) {
    Report report{result, aafName, analysisMs, {}, {}, {}, {}, true};
    const QDate d = now.date();
    const QTime t = now.time();
    // Month, day and time are padded to two digits, the year is written as it is.
    report.stamp = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(d.year())
                       .arg(AafCheckPdfExport::pad2(d.month()), AafCheckPdfExport::pad2(d.day()),
                            AafCheckPdfExport::pad2(t.hour()), AafCheckPdfExport::pad2(t.minute()),
                            AafCheckPdfExport::pad2(t.second()));
    for (const QList<CheckEntry>* list : {&result.summary, &result.advisory}) {
        for (const CheckEntry& entry : *list) {
            if (entry.status == CheckStatus::fail)
                report.failures.append(entry);
        }
    }
    for (const QList<CheckEntry>* list : {&result.summary, &result.advisory}) {
        for (const CheckEntry& entry : *list) {
            if (entry.status == CheckStatus::warn)
                report.warnings.append(entry);
        }
    }
    report.issues = report.failures + report.warnings;
    report.allClear = report.issues.isEmpty();
    return report;
}

// An em dash counts as no value, just like an empty text. The issue rows leave such a value out,
// while the grids print a dash through valueOrDash.
bool shownValue(const QString& value) {
    return !value.isEmpty() && value != QStringLiteral("\u2014");
}

QString valueOrDash(const QString& value) {
    return value.isEmpty() ? QStringLiteral("\u2014") : value;
}

// ---- Status mark -------------------------------------------------------------------------

const TextStyle markStyle{{7, true, 0.6}};
constexpr double markPadX = 6;
constexpr double markPadY = 3;

// Follows the status word, so REVIEW gets a wider pill than PASS. Callers take this width off the
// room for their text before they lay it out.
double statusPillWidth(const Painter& p, CheckStatus status) {
    return p.textWidth(QString::fromLatin1(markOf(status).text), markStyle) + 2 * markPadX;
}
// Measured on one fixed word, so pills of different statuses have the same height.
double statusPillHeight(const Painter& p) {
    return p.textHeight(QStringLiteral("PASS"), markStyle) + 2 * markPadY;
}

void statusPill(const Painter& p, CheckStatus status, double x, double y) {
    const Mark mark = markOf(status);
    const double w = statusPillWidth(p, status);
    const double h = statusPillHeight(p);
    // roundedRect lowers the 8 to half the pill's height where that is less, which gives round
    // ends.
    p.roundedRect(x, y, w, h, 8);
    p.colour(mark.background);
    cairo_fill(p.cr());
    TextStyle style = markStyle;
    style.colour = mark.colour;
    p.text(QString::fromLatin1(mark.text), style, x + markPadX, y + markPadY);
}

// ---- Bar card ----------------------------------------------------------------------------

constexpr double cardPadX = 14;
constexpr double cardPadY = 10;

void leftBarCard(const Painter& p, double x, double y, double w, double h, Rgb ground, Rgb border,
                 Rgb bar) {
    p.box(x, y, w, h, 5, ground, border, 0.6);
    // The bar is a plain rectangle; the clip to the card's outline rounds its left corners. The
    // restore lifts the clip again before any text is drawn.
    cairo_save(p.cr());
    p.roundedRect(x, y, w, h, 5);
    cairo_clip(p.cr());
    p.fillRect(x, y, 3, h, bar);
    cairo_restore(p.cr());
}

// ---- Header and footer -------------------------------------------------------------------

const TextStyle reportTitleStyle{{11, true, 1.6}, orange, 0, 0, PANGO_ALIGN_LEFT};
const TextStyle stampStyle{{9}, lightGrey};
const TextStyle footerBrandStyle{{8.5, true, 1.4}, orange};
const TextStyle footerMakerStyle{{8.5, true}, dark};
const TextStyle footerAddressStyle{{8.5}, grey};
constexpr double logoWidth = 100;
constexpr double logoHeight = 30;

// Measured from the fonts rather than fixed. build takes the top of the body from it, so header
// must keep the same paddings of 24 above and below.
double headerHeight(const Painter& p, const Report& r) {
    const double right = p.textHeight(QStringLiteral("AAF REPORT"), reportTitleStyle) +
                         p.textHeight(r.stamp, stampStyle);
    return 24 + std::max(logoHeight, right) + 24;
}

// The counterpart for the lower edge: build ends the body above this height, and footer draws its
// texts 14 below the band's top.
double footerHeight(const Painter& p) {
    return 14 + p.textHeight(QStringLiteral("TARVO AI"), footerBrandStyle) + 14;
}

void header(const Painter& p, const Report& r, cairo_surface_t* logo, const QString& address) {
    const double h = headerHeight(p, r);
    p.fillRect(0, 0, pageWidth, h, black);
    const double top = 24;
    // 48 is the 24 above and the 24 below that headerHeight adds.
    const double contentHeight = h - 48;

    // The logo, fitted into its box and aligned left.
    const double lw = cairo_image_surface_get_width(logo);
    const double lh = cairo_image_surface_get_height(logo);
    // The smaller factor fits both ways: an image of 800 by 200 gives min(0.125, 0.15) = 0.125 and
    // is drawn 100 by 25, centred in the height of the header's content.
    const double scale = std::min(logoWidth / lw, logoHeight / lh);
    const double logoTop = top + (contentHeight - lh * scale) / 2;
    cairo_save(p.cr());
    // Moves first and scales second, so the offset stays in points and the image alone is shrunk.
    cairo_translate(p.cr(), sideInset, logoTop);
    cairo_scale(p.cr(), scale, scale);
    cairo_set_source_surface(p.cr(), logo, 0, 0);
    cairo_paint(p.cr());
    cairo_restore(p.cr());
    // Comes after the restore, because the link area is given in page points and not in image
    // pixels.
    p.link(sideInset, logoTop, lw * scale, lh * scale, address);

    const Layout title = p.layout(QStringLiteral("AAF REPORT"), reportTitleStyle);
    const Layout stamp = p.layout(r.stamp, stampStyle);
    const double right = pageWidth - sideInset;
    // Letter spacing also follows the last letter; the column's right edge is the last glyph.
    p.draw(title, right - Painter::width(title) + reportTitleStyle.font.letterSpacing, top,
           reportTitleStyle.colour);
    p.draw(stamp, right - Painter::width(stamp), top + Painter::height(title), stampStyle.colour);
}

void footer(const Painter& p, const QString& address) {
    const double h = footerHeight(p);
    const double top = pageHeight - h;
    p.fillRect(0, top, pageWidth, h, footerGround);
    const Layout brand = p.layout(QStringLiteral("TARVO AI"), footerBrandStyle);
    const Layout maker =
        p.layout(QStringLiteral("  \u00B7  ") + QString::fromLatin1(creator), footerMakerStyle);
    // Both pieces start at the same top, and the second begins where the measured width of the
    // first ends. One link then covers the pair.
    p.draw(brand, sideInset, top + 14, footerBrandStyle.colour);
    p.draw(maker, sideInset + Painter::width(brand), top + 14, footerMakerStyle.colour);
    p.link(sideInset, top + 14, Painter::width(brand) + Painter::width(maker),
           Painter::height(brand), address);

    const Layout shown = p.layout(address, footerAddressStyle);
    // Measured first, so that the address ends exactly at the right inset.
    const double x = pageWidth - sideInset - Painter::width(shown);
    p.draw(shown, x, top + 14, footerAddressStyle.colour);
    p.link(x, top + 14, Painter::width(shown), Painter::height(shown), address);
}

// ---- Body blocks -------------------------------------------------------------------------

const TextStyle fileNameStyle{{20, true}, dark};
const TextStyle analysedStyle{{10}, grey};

Block filenameBlock(const Painter& p, const Report& r) {
    // One decimal: 12345 ms are shown as 12.3 s.
    const QString analysed = QStringLiteral("Analysed in %1 s")
                                 .arg(QString::number(double(r.analysisMs) / 1000.0, 'f', 1));
    const double nameHeight = p.textHeight(r.aafName, fileNameStyle);
    const double height = nameHeight + 3 + p.textHeight(analysed, analysedStyle);
    // The name is copied into the closure. It stays on one line and is cut off at the body's
    // width, so the height measured here holds for a long name too.
    return {0, height, false, [name = r.aafName, analysed, nameHeight](const Painter& q, double y) {
                q.text(name, fileNameStyle, sideInset, y, bodyWidth);
                q.text(analysed, analysedStyle, sideInset, y + nameHeight + 3);
            }};
}

const TextStyle cardTitleStyle{{13, true}, dark};
const TextStyle cardLineStyle{{9.5}, grey};

// A card of two single lines. The draw function takes its offsets from the same titleHeight that
// went into the height, so the second line cannot slip out of the card.
Block verdictCard(const Painter& p, double gapBefore, const QString& title, const QString& line,
                  Rgb accent, Rgb tint) {
    const double titleHeight = p.textHeight(title, cardTitleStyle);
    const double height = cardPadY + titleHeight + 2 + p.textHeight(line, cardLineStyle) + cardPadY;
    return {gapBefore, height, false, [=](const Painter& q, double y) {
                leftBarCard(q, sideInset, y, bodyWidth, height, tint, accent, accent);
                q.text(title, cardTitleStyle, sideInset + cardPadX, y + cardPadY,
                       bodyWidth - 2 * cardPadX);
                q.text(line, cardLineStyle, sideInset + cardPadX, y + cardPadY + titleHeight + 2,
                       bodyWidth - 2 * cardPadX);
            }};
}

void verdictBanner(const Painter& p, const Report& r, std::vector<Block>& blocks) {
    // The count is that of the summary entries; advisory entries have no part in the number shown.
    if (r.allClear) {
        blocks.push_back(verdictCard(
            p, 14, QStringLiteral("Ready to import"),
            QStringLiteral("All %1 critical checks passed.").arg(r.result.summary.size()),
            hex(0x1DB860), hex(0xE6F7EE)));
        return;
    }
    // The gap belongs to whichever card comes first: 14 below the file name, and 6 for the
    // warnings card when a failures card stands above it. As not everything is clear, at least one
    // of the two is added.
    double gap = 14;
    if (!r.failures.isEmpty()) {
        blocks.push_back(verdictCard(
            p, gap,
            AafCheckPdfExport::plural(r.failures.size(), QStringLiteral("critical issue found"),
                                      QStringLiteral("critical issues found")),
            QStringLiteral("May block clean import."), hex(0xE53E3E), hex(0xFBDDDD)));
        gap = 6;
    }
    if (!r.warnings.isEmpty()) {
        blocks.push_back(verdictCard(
            p, gap,
            AafCheckPdfExport::plural(r.warnings.size(), QStringLiteral("item needs review"),
                                      QStringLiteral("items need review")),
            QStringLiteral("Importable, but review recommended."), hex(0xE14402), hex(0xFBE3D5)));
    }
}

const TextStyle sectionStyle{{8.5, true, 1.6}, dark};

Block sectionTitle(const Painter& p, const QString& title) {
    // Turned to capitals before measuring, so the measured text is the drawn one.
    const QString shown = title.toUpper();
    // The true keeps the title from standing alone at the foot of a page; the page loop counts the
    // next block's height along with it.
    return {16, p.textHeight(shown, sectionStyle), true,
            [shown](const Painter& q, double y) { q.text(shown, sectionStyle, sideInset, y); }};
}

const TextStyle issueLabelStyle{{10.5, true}, dark};
const TextStyle issueValueStyle{{9}, grey};

// The missing files the check names (the first ones), then how many more there are: what an
// assistant needs to go and find them.
QString missingFilesText(const CheckEntry& entry) {
    // The empty text tells warningRow to leave out the line and its gap.
    if (entry.missingFiles.isEmpty())
        return {};
    QString text =
        QStringLiteral("Missing files: ") + entry.missingFiles.join(QStringLiteral(", "));
    // With 12 missing and 5 of them named, " and 7 more" follows; when all are named, nothing
    // does.
    if (const qsizetype more = entry.missingCount - entry.missingFiles.size(); more > 0)
        text += QStringLiteral(" and %1 more").arg(more);
    return text;
}

Block warningRow(const Painter& p, double gapBefore, const CheckEntry& entry) {
    const double pillW = statusPillWidth(p, entry.status);
    // 523.28 - 28 - 8 leaves 487.28 less the pill; the 8 is the space between text and pill.
    const double textWidth = bodyWidth - 2 * cardPadX - 8 - pillW;
    const std::optional<QString> explanation = resolveExplanation(entry);
    // An explanation that is absent and one that is empty are treated alike: no line and no gap.
    const bool withExplanation = explanation && !explanation->isEmpty();
    const QString missing = missingFilesText(entry);
    // Made here because the wrap width depends on this row's pill.
    const TextStyle explanationStyle{{8.5}, grey, textWidth, 1.5};
    const TextStyle missingStyle{{8.5, true}, dark, textWidth, 1.5};
    const double labelHeight = p.textHeight(entry.label, issueLabelStyle);
    // Holds its gap of 2 as well. When it is 0, the missing files move up to the place right below
    // the label.
    const double explanationHeight =
        withExplanation ? 2 + p.textHeight(*explanation, explanationStyle) : 0;
    double height = cardPadY + labelHeight + explanationHeight;
    if (!missing.isEmpty())
        height += 2 + p.textHeight(missing, missingStyle);
    // A row is never lower than its pill with the padding around it, however little text it has.
    height = std::max(height + cardPadY, statusPillHeight(p) + 2 * cardPadY);
    const Mark mark = markOf(entry.status);
    // Copies the entry, the styles and the measured heights, since this runs after warningRow and
    // its arguments are gone.
    return {gapBefore, height, false, [=](const Painter& q, double y) {
                leftBarCard(q, sideInset, y, bodyWidth, height, cellGround, cellBorder,
                            mark.colour);
                const double x = sideInset + cardPadX;
                const Layout label = q.layout(entry.label, issueLabelStyle);
                // A label wider than its room is clipped, so no more than that room counts when
                // the value is placed beside it.
                const double labelWidth = std::min(Painter::width(label), textWidth);
                q.text(entry.label, issueLabelStyle, x, y + cardPadY, textWidth);
                // The value is drawn only if something is left after the label and a gap of 8.
                // With 400 points of room, a label 395 wide leaves none and the value is dropped.
                if (shownValue(entry.value) && labelWidth + 8 < textWidth) {
                    const Layout value = q.layout(entry.value, issueValueStyle);
                    // On the label's baseline.
                    const double baselineGap = double(pango_layout_get_baseline(label.get()) -
                                                      pango_layout_get_baseline(value.get())) /
                                               PANGO_SCALE;
                    q.text(entry.value, issueValueStyle, x + labelWidth + 8,
                           y + cardPadY + baselineGap, textWidth - labelWidth - 8);
                }
                if (withExplanation) {
                    // Drawn without a clip: the layout wraps at textWidth and its height is
                    // already part of the row.
                    const Layout text = q.layout(*explanation, explanationStyle);
                    q.draw(text, x, y + cardPadY + labelHeight + 2, explanationStyle.colour);
                }
                if (!missing.isEmpty()) {
                    const Layout text = q.layout(missing, missingStyle);
                    q.draw(text, x, y + cardPadY + labelHeight + explanationHeight + 2,
                           missingStyle.colour);
                }
                statusPill(q, entry.status, sideInset + bodyWidth - cardPadX - pillW, y + cardPadY);
            }};
}

void warningList(const Painter& p, const Report& r, std::vector<Block>& blocks) {
    for (qsizetype i = 0; i < r.issues.size(); ++i)
        blocks.push_back(warningRow(p, i == 0 ? 6 : 5, r.issues[i]));
}

const TextStyle summaryLabelStyle{{8}, grey};
const TextStyle summaryValueStyle{{9.5, true}, dark};
constexpr double cellPadX = 10;
constexpr double cellPadY = 8;

// The taller of two things side by side: label over value with 1 between them, or the pill; the
// padding is added to either.
double summaryCellHeight(const Painter& p, const CheckEntry& entry) {
    const double text = p.textHeight(entry.label, summaryLabelStyle) + 1 +
                        p.textHeight(valueOrDash(entry.value), summaryValueStyle);
    return std::max(text, statusPillHeight(p)) + 2 * cellPadY;
}

void summaryCell(const Painter& p, const CheckEntry& entry, double x, double y, double w,
                 double h) {
    p.box(x, y, w, h, 4, cellGround, cellBorder, 1);
    const double pillW = statusPillWidth(p, entry.status);
    // The room between the paddings, less the pill and a gap of 5. Label and value are cut off
    // there and do not wrap, which keeps the measured height right.
    const double textWidth = w - 2 * cellPadX - 5 - pillW;
    const double labelHeight =
        p.text(entry.label, summaryLabelStyle, x + cellPadX, y + cellPadY, textWidth);
    p.text(valueOrDash(entry.value), summaryValueStyle, x + cellPadX,
           y + cellPadY + labelHeight + 1, textWidth);
    // Centred in h, which can be more than this cell needs, since both cells of a row get the
    // height of the taller one.
    statusPill(p, entry.status, x + w - cellPadX - pillW, y + (h - statusPillHeight(p)) / 2);
}

void summaryGrid(const Painter& p, const Report& r, std::vector<Block>& blocks) {
    const QList<CheckEntry>& entries = r.result.summary;
    // Puts one line of text in the grid's place, so the section title still has a block to stay
    // with.
    if (entries.isEmpty()) {
        const TextStyle none{{10}, grey};
        blocks.push_back({6, p.textHeight(QStringLiteral("No entries."), none), false,
                          [none](const Painter& q, double y) {
                              q.text(QStringLiteral("No entries."), none, sideInset, y);
                          }});
        return;
    }
    // (523.28 - 6) / 2 = 258.64, with the 6 as the gap between the cells.
    const double cellWidth = (bodyWidth - 6) / 2;
    // Entries run left to right and then down: five of them give three rows, and the last has no
    // right cell.
    for (qsizetype row = 0; row * 2 < entries.size(); ++row) {
        const CheckEntry left = entries[row * 2];
        std::optional<CheckEntry> right;
        if (row * 2 + 1 < entries.size())
            right = entries[row * 2 + 1];
        double height = summaryCellHeight(p, left);
        if (right)
            height = std::max(height, summaryCellHeight(p, *right));
        // A row is one block, so its two cells are never parted by a page break. The gaps are
        // written as doubles because braces do not accept an int that is no constant for a double.
        blocks.push_back({row == 0 ? 6.0 : 5.0, height, false, [=](const Painter& q, double y) {
                              summaryCell(q, left, sideInset, y, cellWidth, height);
                              if (right)
                                  summaryCell(q, *right, sideInset + cellWidth + 6, y, cellWidth,
                                              height);
                          }});
    }
}

const TextStyle infoValueStyle{{8.5, true}, dark};
constexpr double infoPadX = 10;
constexpr double infoPadY = 6;

// 261.64 points. Taking off two paddings of 10 and the gap of 6 leaves 235.64, shared 3 to 4:
// about 101 for the label and 134.6 for the value.
double columnWidth() {
    return bodyWidth / 2;
}
double infoLabelWidth() {
    return (columnWidth() - 2 * infoPadX - 6) * 3 / 7;
}
double infoValueWidth() {
    return (columnWidth() - 2 * infoPadX - 6) * 4 / 7;
}
// The label wraps at its part of the column, so it can take several lines and make the row higher;
// the value stays on one line.
TextStyle infoLabelStyle() {
    return {{8.5}, grey, infoLabelWidth()};
}

double infoRowHeight(const Painter& p, const CheckEntry& entry) {
    return std::max(p.textHeight(entry.label, infoLabelStyle()),
                    p.textHeight(valueOrDash(entry.value), infoValueStyle)) +
           2 * infoPadY;
}

void infoRow(const Painter& p, const CheckEntry& entry, double x, double y) {
    const Layout label = p.layout(entry.label, infoLabelStyle());
    p.draw(label, x + infoPadX, y + infoPadY, grey);
    const QString value = valueOrDash(entry.value);
    const Layout shown = p.layout(value, infoValueStyle);
    // A value 100 wide starts 100 before the right edge. One 200 wide starts about 134.6 before it
    // and loses its end, so the label beside it stays readable.
    const double valueWidth = Painter::width(shown);
    const double right = x + columnWidth() - infoPadX;
    // Right-aligned; a value too long for its part is cut off at its left edge's end.
    const double start =
        valueWidth <= infoValueWidth() ? right - valueWidth : right - infoValueWidth();
    p.text(value, infoValueStyle, start, y + infoPadY, infoValueWidth());
}

// The information grid: one box with two columns, the left one taking the first half rounded
// up. A grid taller than a page is cut into boxes between rows, each fitting a page.
void infoGrid(const Painter& p, const Report& r, double pageRoom, std::vector<Block>& blocks) {
    const QList<CheckEntry>& entries = r.result.fileInfo;
    if (entries.isEmpty())
        return;
    // Entries run down the left column first: of five, 0 to 2 go left and 3 and 4 go right. The
    // left column is therefore never the shorter one by count.
    const qsizetype leftCount = (entries.size() + 1) / 2;
    std::vector<double> leftHeights, rightHeights;
    for (qsizetype i = 0; i < entries.size(); ++i)
        (i < leftCount ? leftHeights : rightHeights).push_back(infoRowHeight(p, entries[i]));

    // Row pairs (left row k beside right row k) decide where a box may be cut.
    std::vector<double> pairHeights(std::size_t(leftCount), 0);
    // With an odd number of entries the last left row has no partner and counts alone.
    for (std::size_t k = 0; k < pairHeights.size(); ++k)
        pairHeights[k] = std::max(leftHeights[k], k < rightHeights.size() ? rightHeights[k] : 0.0);

    std::size_t first = 0;
    bool firstBox = true;
    while (first < pairHeights.size()) {
        // The first pair is taken whatever its height. Without that, a pair taller than the room
        // would leave end at first and the loop would never finish.
        std::size_t end = first;
        double height = 0;
        while (end < pairHeights.size() && (end == first || height + pairHeights[end] <= pageRoom))
            height += pairHeights[end++];
        // Each column keeps its own row heights inside the box.
        double leftTotal = 0, rightTotal = 0;
        for (std::size_t k = first; k < end; ++k) {
            leftTotal += leftHeights[k];
            if (k < rightHeights.size())
                rightTotal += rightHeights[k];
        }
        // Can be less than the sum of the pairs: left rows of 20 and 30 beside right rows of 30
        // and 20 count 60 as pairs, but each column is 50 high. A box accepted by the pair sum
        // therefore fits.
        const double boxHeight = std::max(leftTotal, rightTotal);
        blocks.push_back(
            {firstBox ? 6.0 : 0.0, boxHeight, false, [=](const Painter& q, double y) {
                 // Here entries is copied with the closure, and the numbers first and end pick out
                 // this box's rows when it is drawn.
                 q.box(sideInset, y, bodyWidth, boxHeight, 5, cellGround, cellBorder, 1);
                 cairo_set_line_width(q.cr(), 1);
                 q.colour(cellBorder);
                 double rowTop = y;
                 for (std::size_t k = first; k < end; ++k) {
                     infoRow(q, entries[qsizetype(k)], sideInset, rowTop);
                     // The left column's rows carry the line that divides the two columns.
                     q.colour(cellBorder);
                     cairo_move_to(q.cr(), sideInset + columnWidth(), rowTop);
                     cairo_line_to(q.cr(), sideInset + columnWidth(), rowTop + leftHeights[k]);
                     cairo_stroke(q.cr());
                     rowTop += leftHeights[k];
                     // No line under the last row, where the border of the box already closes it.
                     if (k + 1 < end) {
                         cairo_move_to(q.cr(), sideInset, rowTop);
                         cairo_line_to(q.cr(), sideInset + columnWidth(), rowTop);
                         cairo_stroke(q.cr());
                     }
                 }
                 rowTop = y;
                 // The right column starts again at the top and adds up its own heights, so its
                 // lines need not meet those on the left.
                 for (std::size_t k = first; k < end && k < rightHeights.size(); ++k) {
                     infoRow(q, entries[leftCount + qsizetype(k)], sideInset + columnWidth(),
                             rowTop);
                     rowTop += rightHeights[k];
                     // Stops before the last right row in the box, also when the column ends
                     // earlier than the left one.
                     if (k + 1 < end && k + 1 < rightHeights.size()) {
                         q.colour(cellBorder);
                         cairo_move_to(q.cr(), sideInset + columnWidth(), rowTop);
                         cairo_line_to(q.cr(), sideInset + bodyWidth, rowTop);
                         cairo_stroke(q.cr());
                     }
                 }
             }});
        firstBox = false;
        first = end;
    }
}

// ---- Document ----------------------------------------------------------------------------

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    // Cairo calls this as it produces output, up to the finish of the surface. The byte array
    // behind closure must live until then.
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data),
                                              qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

// The typeface is installed with the application; without it the report would silently come
// out in some other face.
Result<void> requireFamily(const QString& family) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    // An exact comparison, capitals included, that stops at the first match.
    for (int i = 0; i < count && !found; ++i)
        found = QString::fromUtf8(pango_font_family_get_name(families[i])) == family;
    // The array is ours to free; the families in it and the font map belong to Pango.
    g_free(families);
    if (!found)
        return Error{QStringLiteral("the typeface %1 is not installed").arg(family)};
    return {};
}

QString pdfDate(const QDateTime& now) {
    // A local time would be written without its zone. Turning it into a time with a fixed offset
    // makes the text end in one, such as +02:00.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

PdfReportSettings defaultPdfReportSettings(const QString& applicationDir) {
    PdfReportSettings settings;
    // Goes up from the program's directory and into share: for /opt/x/bin the result lies below
    // /opt/x/share/mirelo, and cleanPath takes the ".." out.
    settings.logoPath = QDir::cleanPath(
        QDir(applicationDir).filePath(QStringLiteral("../share/mirelo/") + logoRelativePath));
    return settings;
}

QString AafCheckPdfExport::pad2(int value) {
    // 7 becomes 07 and 12 stays 12; two is the least width, so longer numbers are not cut.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString AafCheckPdfExport::plural(qsizetype count, const QString& one, const QString& many) {
    return pluralise(count, one, many);
}

QString AafCheckPdfExport::safeFilename(const QString& aafName) {
    QString stem = aafName;
    // Cuts at the last dot only: "Mix v2.final.aaf" becomes "Mix v2.final" and then
    // "aaf-report-Mix_v2.final". A name without a dot is kept whole.
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        stem.truncate(dot);
    // A run of other characters becomes a single underscore. Slashes and letters outside ASCII are
    // among them, so the name cannot point into another directory.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    stem.replace(unsafe, QStringLiteral("_"));
    return QStringLiteral("aaf-report-") + stem;
}

QString AafCheckPdfExport::defaultFileName(const QString& aafName, const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    // Written without colons, unlike the stamp in the header, so that it can be part of a file
    // name.
    const QString stamp = QString::number(d.year()) + pad2(d.month()) + pad2(d.day()) +
                          QLatin1Char('-') + pad2(t.hour()) + pad2(t.minute()) + pad2(t.second());
    return safeFilename(aafName) + QLatin1Char('-') + stamp + QStringLiteral(".pdf");
}

Result<QByteArray> AafCheckPdfExport::build(qint64 analysisMs, const AafCheckResult& result,
                                            const QString& aafName,
                                            const PdfReportSettings& settings,
                                            const QDateTime& now) {
    // Typeface and logo are checked before a surface exists, so these errors come back without a
    // half-drawn document.
    if (auto family = requireFamily(settings.fontFamily); !family)
        return Error{family.error()};
    if (!QFileInfo(settings.logoPath).isFile())
        return Error{QStringLiteral("the logo %1 is missing").arg(settings.logoPath)};
    Surface logo(cairo_image_surface_create_from_png(settings.logoPath.toLocal8Bit().constData()));
    // A failed load still gives a surface, one that carries the error, so the status has to be
    // asked. The size test protects the divisions in header.
    if (cairo_surface_status(logo.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(logo.get()) <= 0 ||
        cairo_image_surface_get_height(logo.get()) <= 0)
        return Error{QStringLiteral("the logo %1 cannot be read: %2")
                         .arg(settings.logoPath, QString::fromUtf8(cairo_status_to_string(
                                                     cairo_surface_status(logo.get()))))};

    // Declared before the surface that writes into it, so on an early exit the surface is gone
    // first.
    QByteArray bytes;
    Surface surface(
        cairo_pdf_surface_create_for_stream(appendBytes, &bytes, pageWidth, pageHeight));
    const QByteArray title = (QStringLiteral("AAF Report \u2014 ") + aafName).toUtf8();
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.constData());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, author);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, creator);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                   pdfDate(now).toUtf8().constData());
    Context context(cairo_create(surface.get()));
    const Painter p(context.get(), settings.fontFamily);

    const Report r = deriveReport(result, aafName, analysisMs, now);
    // The body starts 22 below the header and ends 18 above the footer. Both bounds follow the
    // measured bands, so a different font moves them.
    const double contentTop = headerHeight(p, r) + 22;
    const double contentBottom = pageHeight - footerHeight(p) - 18;

    // The order of the calls below is the order on paper. Nothing is drawn yet; the painter is
    // used for measuring alone.
    std::vector<Block> blocks;
    blocks.push_back(filenameBlock(p, r));
    verdictBanner(p, r, blocks);
    if (!r.issues.isEmpty()) {
        blocks.push_back(sectionTitle(p, QStringLiteral("Warnings & failures")));
        warningList(p, r, blocks);
    }
    blocks.push_back(sectionTitle(p, QStringLiteral("Summary")));
    summaryGrid(p, r, blocks);
    blocks.push_back(sectionTitle(p, QStringLiteral("File information")));
    // A box of the grid gets 40 points less than the body's height, which leaves room on the same
    // page for the section title and the gap above the box.
    infoGrid(p, r, contentBottom - contentTop - 40, blocks);

    // The flow: a block that does not fit what is left of the page starts the next one (a
    // section title goes with the block after it); the header and footer go on every page.
    auto decorate = [&] {
        header(p, r, logo.get(), settings.makerAddress);
        footer(p, settings.makerAddress);
    };
    // The first page gets its bands here, the later ones right after their page break.
    decorate();
    double y = contentTop;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        // The exact comparison works because y is set to contentTop itself at the start of a page.
        const bool pageTop = y == contentTop;
        double need = (pageTop ? 0 : block.gapBefore) + block.height;
        // With y at 760 and the bottom at 780, a title of 16 + 11 before a block of 6 + 30 needs
        // 63. It would reach 823, so the title opens a new page.
        if (block.keepWithNext && i + 1 < blocks.size())
            need += blocks[i + 1].gapBefore + blocks[i + 1].height;
        // At the top of a page a block is placed even if it is too tall, since another page would
        // offer no more room. Such a block leaves y below the bottom, and the next one then breaks
        // the page.
        if (!pageTop && y + need > contentBottom) {
            cairo_show_page(context.get());
            decorate();
            y = contentTop;
        }
        if (y != contentTop)
            y += block.gapBefore;
        // A block taller than a page (a very long explanation) is cut at the footer rather
        // than drawn over it.
        cairo_save(context.get());
        // From the header's lower edge to the footer's upper edge: 22 and 18 undo the margins
        // added to contentTop and contentBottom, so borders and glyphs that reach slightly past
        // their block are not cut.
        cairo_rectangle(context.get(), 0, contentTop - 22, pageWidth,
                        contentBottom + 18 - (contentTop - 22));
        cairo_clip(context.get());
        block.draw(p, y);
        cairo_restore(context.get());
        y += block.height;
    }
    context.reset();
    // Finishing makes Cairo write the last page and the end of the document through appendBytes.
    // Before this, bytes is incomplete and the status does not cover those writes.
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS)
        return Error{QStringLiteral("the report could not be drawn: %1")
                         .arg(QString::fromUtf8(cairo_status_to_string(status)))};
    // The surface holds a pointer to bytes, so it goes before bytes is handed out.
    surface.reset();
    return bytes;
}

Result<std::optional<QString>> AafCheckPdfExport::exportAndSave(qint64 analysisMs,
                                                                const AafCheckResult& result,
                                                                const QString& aafName,
                                                                FileDialogs& dialogs,
                                                                const PdfReportSettings& settings) {
    // The whole document exists before the user is asked where it goes.
    const QDateTime now = QDateTime::currentDateTime();
    // The same moment goes into the document and into the suggested file name, so the two stamps
    // agree.
    auto bytes = build(analysisMs, result, aafName, settings, now);
    if (!bytes)
        return Error{bytes.error()};
    const std::optional<QString> path = dialogs.saveFile(
        QStringLiteral("Save AAF report"), defaultFileName(aafName, now), QStringLiteral("pdf"));
    // No path is not an error: the caller gets a success without a value, and nothing has been
    // written.
    if (!path)
        return std::optional<QString>{};
    // A failed write (a full disk included) leaves any earlier file there as it was.
    if (auto written = writeFileAtomically(*path, *bytes); !written)
        return Error{written.error()};
    return std::optional<QString>{*path};
}

} // namespace mirelo
