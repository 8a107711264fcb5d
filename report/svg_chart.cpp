/*
 * Renders a Chart as a standalone SVG document, and embeds it in an <img> as a base64 data URI.
 * render_svg lays out the frame in a fixed order. It first gets the legend rows, because their
 * count sets the bottom of the plot. It then computes ranges, round ticks (nice_ticks) and linear
 * scales, and draws the grid, labels, axes and bars. Lines and points are drawn after that, then
 * the notes for points off the scale, then the legend. Every piece of text goes through
 * xml_escape, which keeps well-formed UTF-8 and replaces bytes that would break the XML.
 * tick_label and xml_escape are also used by the report sections.
 */
#include "report/svg_chart.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "textio/fields.h"

namespace raincorr::chart {
namespace {

// Matches the font-size attribute on the root <svg>; kCharWidth is estimated for this size.
constexpr int kFontSize = 11;
// An estimate of the advance of one character of the sans-serif font at
// kFontSize, enough to lay out legend entries without measuring text.
constexpr double kCharWidth = 6.3;
// Height of one legend row and of the off-scale note line.
constexpr int kLegendRow = 16;
// Length of a legend swatch in pixels.
constexpr int kSwatch = 22;
// Baseline of the line above the plot that counts the points off the scale.
constexpr double kNoteBaseline = 18;

// Coordinates with one decimal: finer than a pixel, short in the file.
std::string num(double v) { return tick_label(v, 1); }

// Renders an attribute like ` x="12.3"`, with its leading space, so calls can be concatenated
// directly.
std::string attr(std::string_view name, double v) {
  std::string out(" ");
  out.append(name).append("=\"").append(num(v)).append("\"");
  return out;
}

// A closed interval of data values; lo may equal hi.
struct Range {
  double lo;
  double hi;
};

// The finite values of one coordinate of every series, or [0, 1] when
// there is none; zero is always included so that bars and rates stand on it.
Range data_range(const std::vector<Series>& series, bool use_x) {
  // Starting both ends at zero keeps zero inside the range. With no finite value both stay 0, and
  // nice_ticks then widens the span to [0, 1].
  double lo = 0.0;
  double hi = 0.0;
  for (const auto& s : series) {
    for (double v : use_x ? s.x : s.y) {
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return {lo, hi};
}

Range wanted_range(const Axis& axis, const std::vector<Series>& series, bool use_x) {
  // An axis counts as having a given range only when lo <= hi; any other pair means "take the
  // data's".
  if (axis.lo <= axis.hi) return {axis.lo, axis.hi};
  return data_range(series, use_x);
}

class Scale {
 public:
  // Maps [lo, hi] linearly onto [from, to]. The y scale passes bottom then top, so larger values
  // go higher on the page.
  Scale(double lo, double hi, double from, double to) : lo_(lo), hi_(hi), from_(from), to_(to) {}
  double operator()(double v) const {
    const double span = hi_ - lo_;
    // A zero span maps every value to `from` instead of dividing by zero.
    return from_ + (span == 0.0 ? 0.0 : (v - lo_) / span * (to_ - from_));
  }

 private:
  double lo_, hi_, from_, to_;
};

// A marker of `style` centred on (cx, cy); `hollow` draws its outline on
// white, for a marker that must not hide what lies under it or that stands
// for a point off the scale.
std::string marker_svg(const Style& style, double cx, double cy, bool hollow) {
  // marker_scale multiplies every size; a scale of 1.9 turns the 3.2 px circle radius into about
  // 6.1 px.
  const double k = style.marker_scale;
  const std::string paint =
      hollow ? " fill=\"#ffffff\" stroke=\"" + style.colour + "\" stroke-width=\"1.5\""
             : " fill=\"" + style.colour + "\"";
  // kNone yields an empty string, so callers may always append the result.
  switch (style.marker) {
    case Marker::kNone:
      return "";
    case Marker::kCircle:
      return "<circle" + attr("cx", cx) + attr("cy", cy) + attr("r", 3.2 * k) + paint + "/>";
    case Marker::kSquare:
      return "<rect" + attr("x", cx - 3 * k) + attr("y", cy - 3 * k) + attr("width", 6 * k) +
             attr("height", 6 * k) + paint + "/>";
    case Marker::kTriangle:
      return "<path d=\"M" + num(cx) + " " + num(cy - 3.8 * k) + "L" + num(cx + 3.6 * k) + " " +
             num(cy + 2.6 * k) + "L" + num(cx - 3.6 * k) + " " + num(cy + 2.6 * k) + "Z\"" + paint +
             "/>";
    case Marker::kDiamond:
      return "<path d=\"M" + num(cx) + " " + num(cy - 4 * k) + "L" + num(cx + 4 * k) + " " +
             num(cy) + "L" + num(cx) + " " + num(cy + 4 * k) + "L" + num(cx - 4 * k) + " " +
             num(cy) + "Z\"" + paint + "/>";
  }
  return "";
}

// The stroke of a line or swatch: never filled, with a dash pattern only when the style has one.
std::string stroke(const Style& style) {
  std::string out =
      " fill=\"none\" stroke=\"" + style.colour + "\"" + attr("stroke-width", style.width);
  if (!style.dash.empty()) out += " stroke-dasharray=\"" + style.dash + "\"";
  return out;
}

// The text is escaped here; `extra` is raw attribute text and must already be well-formed.
std::string text_svg(double x, double y, std::string_view anchor, std::string_view text,
                     std::string_view extra = "") {
  return "<text" + attr("x", x) + attr("y", y) + " text-anchor=\"" + std::string(anchor) + "\"" +
         std::string(extra) + ">" + xml_escape(text) + "</text>";
}

// Rows of legend entries that fit in `width`; each entry is an index into
// `series`.
std::vector<std::vector<std::size_t>> legend_rows(const std::vector<Series>& series, double width) {
  // A row starts with one entry before any width check, so an entry wider than `width` still gets
  // placed, alone on its row.
  std::vector<std::vector<std::size_t>> rows(1);
  double used = 0.0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Same width formula as the legend loop in render_svg; both must change together. "Station" (7
    // characters) takes 22 + 4 + 44.1 + 14 = 84.1 px.
    const double w = kSwatch + 4 + kCharWidth * static_cast<double>(series[i].name.size()) + 14;
    if (used > 0.0 && used + w > width) {
      rows.emplace_back();
      used = 0.0;
    }
    rows.back().push_back(i);
    used += w;
  }
  return rows;
}

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII),
// or 0 when the byte there begins none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // Bytes past the end read as 0, which fails every continuation test, so a sequence cut off at
  // the end yields 0.
  const auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned lead = at(0);
  const auto continuation = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return at(k) >= lo && at(k) <= hi;
  };
  // Example: "é" as C3 A9 returns 2. The leads C0, C1 and F5 to FF fall through to 0, because they
  // can only start overlong or out-of-range forms.
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
    const unsigned lo = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned hi = lead == 0xed ? 0x9f : 0xbf;
    return continuation(1, lo, hi) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // No overlong forms (F0 80..8F) and nothing beyond U+10FFFF (F4 90..).
    const unsigned lo = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// Round tick values covering [lo, hi] with at most max_count ticks. Example: lo 0, hi 7.3, max 5
// starts at step 0.1. Steps 0.1 through 1 need more than 5 ticks (74, 37, 15, 8). Step 2 needs 5
// and gives 0, 2, 4, 6, 8 with 0 decimals.
Ticks nice_ticks(double lo, double hi, int max_count) {
  // An empty or inverted span becomes one unit wide, so the logarithm below is finite.
  if (!(hi > lo)) hi = lo + 1.0;
  // At least two ticks, so the first and last can mark the ends of the scale.
  max_count = std::max(max_count, 2);
  Ticks t;
  // Start one decade below the even spread and walk up 1, 2, 5, 10, ...
  // until the ticks fit; the first step that fits is the finest round one.
  int power = static_cast<int>(std::floor(std::log10((hi - lo) / max_count))) - 1;
  static constexpr int kMantissas[] = {1, 2, 5};
  for (;; ++power) {
    for (int mantissa : kMantissas) {
      // step = mantissa * 10^power, kept as a ratio of integers so that the
      // tick values come out as the nearest doubles to the round numbers.
      const double scale = std::pow(10.0, std::abs(power));
      // A negative power divides by 10^|power| instead of multiplying by 10^power; 2 / 10 gives
      // the double nearest 0.2.
      const double step = power >= 0 ? mantissa * scale : mantissa / scale;
      // The 1e-12 nudges absorb division rounding, so that for positive bounds a lo or hi that is
      // already a multiple of step adds no extra tick outward.
      const double first = std::floor(lo / step * (1 + 1e-12));
      const double last = std::ceil(hi / step * (1 - 1e-12));
      // Steps only grow, so the count eventually fits. The first value is at or below lo and the
      // last at or above hi, so the ticks always cover the range.
      if (last - first + 1 > max_count) continue;
      for (double i = first; i <= last; i += 1.0) {
        t.values.push_back(power >= 0 ? i * mantissa * scale : i * mantissa / scale);
      }
      t.step = step;
      // One decimal per negative power of ten: step 0.2 (power -1) gives 1 decimal, and steps of 1
      // or more give none.
      t.decimals = std::max(0, -power);
      return t;
    }
  }
}

std::string tick_label(double v, int decimals) {
  // The formatted field is trimmed on both sides, so the label carries no padding.
  std::string text(trim_right(fixed_field(v, 60, decimals)));
  text.erase(0, text.find_first_not_of(' '));
  // A text made only of '-', '0' and '.' is a negative zero after rounding: "-0.0" becomes "0.0".
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// Escapes for text and double-quoted attributes. Well-formed multi-byte UTF-8 is copied as is.
// Every ASCII control character except tab, LF and CR, plus DEL and any byte that begins no valid
// sequence, becomes a "\x" escape with two hex digits: a lone 0xff gives "\xff".
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    // Only sequences longer than one byte skip the switch; ASCII (n == 1) and invalid bytes (n ==
    // 0) both go through it.
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const char c = text[i++];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // n == 0 catches high bytes that are not valid UTF-8. These would make the page's UTF-8
        // text malformed.
        if (n == 0 || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The order of drawing is the order of layers: background, grid, labels, axes, bars, lines and
// points, off-scale notes, legend.
std::string render_svg(const Chart& chart) {
  const double width = chart.width;
  const double height = chart.height;
  // Fixed margins: 58 px on the left for the y tick labels and the rotated axis label, 14 px on
  // the right.
  const double left = 58;
  const double right = width - 14;
  // A chart with a range given keeps a line above the plot for the count
  // of its points off the scale.
  const bool given_range = chart.x.lo <= chart.x.hi || chart.y.lo <= chart.y.hi;
  // The 16 px band above the plot holds the off-scale counts, which only happen in a chart with a
  // given range.
  const double top = given_range ? 12 + kLegendRow : 12;
  const auto rows = legend_rows(chart.series, right - left);
  // The bottom leaves 40 px for tick labels and the axis label, plus one row per legend row.
  // Example: 680 x 300 with one legend row gives bottom 244.
  const double bottom = height - 40 - kLegendRow * static_cast<double>(rows.size());

  const bool categories = !chart.x.categories.empty();
  // With categories, the x range and x ticks are unused; placement comes from slots.
  Range xr = categories ? Range{0, 0} : wanted_range(chart.x, chart.series, true);
  Range yr = wanted_range(chart.y, chart.series, false);
  // Both axes take the union of the two ranges, so equal values lie on the diagonal.
  if (chart.same_scale && !categories) {
    xr = yr = {std::min(xr.lo, yr.lo), std::max(xr.hi, yr.hi)};
  }
  // The scales run from the first to the last tick, not from the data's ends, so the plot edges
  // fall on gridlines.
  const Ticks yt = nice_ticks(yr.lo, yr.hi, chart.y.max_ticks);
  const Ticks xt = categories ? Ticks{} : nice_ticks(xr.lo, xr.hi, chart.x.max_ticks);
  const Scale ys(yt.values.front(), yt.values.back(), bottom, top);
  // At least one slot, so an uncategorised chart does not divide by zero.
  const std::size_t slots = std::max<std::size_t>(chart.x.categories.size(), 1);
  const double slot = (right - left) / static_cast<double>(slots);
  // Category i maps to the middle of slot i, because the scale runs from -0.5 to slots - 0.5. With
  // 12 slots across 608 px, each slot is about 50.7 px wide.
  const Scale xs = categories ? Scale(-0.5, static_cast<double>(slots) - 0.5, left, right)
                              : Scale(xt.values.front(), xt.values.back(), left, right);

  // The aria-labelledby ids come from chart.id unescaped, so ids must be unique per page and free
  // of quotes.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", width) +
                    attr("height", height) + " viewBox=\"0 0 " + num(width) + " " + num(height) +
                    "\" role=\"img\" aria-labelledby=\"" + chart.id + "-title " + chart.id +
                    "-desc\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"" +
                    std::to_string(kFontSize) + "\">\n";
  svg += "<title id=\"" + chart.id + "-title\">" + xml_escape(chart.title) + "</title>\n";
  svg += "<desc id=\"" + chart.id + "-desc\">" + xml_escape(chart.description) + "</desc>\n";
  svg += "<rect x=\"0\" y=\"0\"" + attr("width", width) + attr("height", height) +
         " fill=\"#ffffff\"/>\n";

  // Grid and y ticks.
  svg += "<g stroke=\"#d9d9d9\" stroke-width=\"1\">";
  // One gridline per y tick; x gridlines only without categories.
  for (double v : yt.values) {
    svg += "<line" + attr("x1", left) + attr("x2", right) + attr("y1", ys(v)) + attr("y2", ys(v)) +
           "/>";
  }
  if (!categories) {
    for (double v : xt.values) {
      svg += "<line" + attr("x1", xs(v)) + attr("x2", xs(v)) + attr("y1", top) +
             attr("y2", bottom) + "/>";
    }
  }
  svg += "</g>\n<g fill=\"#000000\">";
  for (double v : yt.values)
    svg += text_svg(left - 5, ys(v) + 4, "end", tick_label(v, yt.decimals));
  if (categories) {
    for (std::size_t i = 0; i < chart.x.categories.size(); ++i) {
      svg += text_svg(xs(static_cast<double>(i)), bottom + 15, "middle", chart.x.categories[i]);
    }
  } else {
    for (double v : xt.values)
      svg += text_svg(xs(v), bottom + 15, "middle", tick_label(v, xt.decimals));
  }
  svg += text_svg((left + right) / 2, bottom + 31, "middle", chart.x.label);
  // The y-axis label is rotated about its own anchor point, halfway down the plot.
  const double mid_y = (top + bottom) / 2;
  svg += text_svg(14, mid_y, "middle", chart.y.label,
                  " transform=\"rotate(-90 14 " + num(mid_y) + ")\"");
  svg += "</g>\n";
  // The axes are one path: down the left edge, then along the bottom.
  svg += "<path d=\"M" + num(left) + " " + num(top) + "V" + num(bottom) + "H" + num(right) +
         "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";

  // Series: bars first, so that lines and points stay visible over them.
  std::size_t bar_series = 0;
  // All bar series share the 80 % of each slot left by the gaps; three series in a 50.7 px slot
  // get about 13.5 px each.
  for (const auto& s : chart.series) bar_series += s.kind == Kind::kBars ? 1 : 0;
  const double bar_width = slot * 0.8 / static_cast<double>(std::max<std::size_t>(bar_series, 1));
  // Bars grow from zero, or from the nearest end of the tick range when zero lies outside it.
  const double base = ys(std::clamp(0.0, yt.values.front(), yt.values.back()));
  std::size_t bar_index = 0;
  for (const auto& s : chart.series) {
    if (s.kind != Kind::kBars) continue;
    svg += "<g fill=\"" + s.style.colour + "\">";
    std::string markers;
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      // The bars of one slot sit side by side in series order, starting at the slot's left edge
      // plus 10 %.
      const double cx =
          xs(s.x[i]) - slot * 0.4 + (static_cast<double>(bar_index) + 0.5) * bar_width;
      const double y = ys(s.y[i]);
      svg += "<rect" + attr("x", cx - bar_width / 2) + attr("y", std::min(y, base)) +
             attr("width", bar_width * 0.92) + attr("height", std::abs(base - y)) + "/>";
      // The marker sits 5 px above the bar's top, or above the baseline for a negative bar.
      markers += marker_svg(s.style, cx, std::min(y, base) - 5, s.style.hollow);
    }
    svg += "</g>\n" + markers + "\n";
    ++bar_index;
  }
  // The drawn ranges: the tick ends, or the slot edges for categories. Clamping uses these, not
  // the requested lo and hi.
  const Range shown_x = categories ? Range{-0.5, static_cast<double>(slots) - 0.5}
                                   : Range{xt.values.front(), xt.values.back()};
  const Range shown_y{yt.values.front(), yt.values.back()};
  std::vector<std::pair<const Series*, std::size_t>> off_scale;
  for (const auto& s : chart.series) {
    if (s.kind == Kind::kBars) continue;
    std::string path;
    std::string markers;
    bool pen_down = false;
    std::size_t off = 0;
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      // A non-finite value lifts the pen, so the line breaks there and resumes with a new move.
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) {
        pen_down = false;
        continue;
      }
      double x = s.x[i];
      double y = s.y[i];
      // Only point series in a chart with a given range are clamped. A line series outside the
      // range is drawn beyond the plot area.
      const bool outside = s.kind == Kind::kPoints && given_range &&
                           (x < shown_x.lo || x > shown_x.hi || y < shown_y.lo || y > shown_y.hi);
      // A clamped point is drawn hollow on the edge, and counted.
      if (outside) {
        x = std::clamp(x, shown_x.lo, shown_x.hi);
        y = std::clamp(y, shown_y.lo, shown_y.hi);
        ++off;
      }
      const double px = xs(x);
      const double py = ys(y);
      path.append(pen_down ? "L" : "M").append(num(px)).append(" ").append(num(py));
      pen_down = true;
      markers += marker_svg(s.style, px, py, s.style.hollow || outside);
    }
    // A kPoints series adds no path, only markers.
    if (s.kind == Kind::kLine && !path.empty()) {
      svg += "<path d=\"" + path + "\"" + stroke(s.style) + "/>\n";
    }
    if (!markers.empty()) svg += "<g fill-opacity=\"0.85\">" + markers + "</g>\n";
    // Points in the legend and the off-scale notes keep the order of chart.series.
    if (off > 0) off_scale.emplace_back(&s, off);
  }

  // Points off the scale, counted above the plot.
  double nx = left;
  // Each count goes left to right in the band above the plot, in the series' colour, with a hollow
  // marker; the advance uses the legend's width estimate.
  for (const auto& [s, count] : off_scale) {
    const std::string text = std::to_string(count) + " " + s->name + " off the scale";
    svg += marker_svg(s->style, nx + 4, kNoteBaseline - 4, true);
    svg += text_svg(nx + 11, kNoteBaseline, "start", text, " fill=\"" + s->style.colour + "\"");
    nx += 11 + kCharWidth * static_cast<double>(text.size()) + 14;
  }
  if (!off_scale.empty()) svg += "\n";

  // Legend, below the x-axis label.
  double ly = bottom + 50;
  // The legend starts 50 px below the plot, under the x-axis label, using the rows from
  // legend_rows.
  for (const auto& row : rows) {
    double lx = left;
    for (std::size_t i : row) {
      const auto& s = chart.series[i];
      if (s.kind == Kind::kBars) {
        svg += "<rect" + attr("x", lx) + attr("y", ly - 9) + attr("width", kSwatch) +
               attr("height", 10) + " fill=\"" + s.style.colour + "\"/>";
      } else if (s.kind == Kind::kLine) {
        svg += "<path d=\"M" + num(lx) + " " + num(ly - 4) + "H" + num(lx + kSwatch) + "\"" +
               stroke(s.style) + "/>";
      }
      // A bar's marker sits above its swatch, as it sits above the bar itself. A line's marker
      // sits on its stroke.
      svg += marker_svg(s.style, lx + kSwatch / 2.0, s.kind == Kind::kBars ? ly - 13 : ly - 4,
                        s.style.hollow);
      svg += text_svg(lx + kSwatch + 4, ly, "start", s.name);
      lx += kSwatch + 4 + kCharWidth * static_cast<double>(s.name.size()) + 14;
    }
    svg += "\n";
    ly += kLegendRow;
  }
  svg += "</svg>\n";
  return svg;
}

namespace {

// Base64 through OpenSSL's EVP_EncodeBlock. It writes 4 characters per 3 input bytes (10 bytes
// give 16) and a terminating NUL, so the buffer holds one extra byte.
std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  // The returned count excludes the NUL, so resizing drops it.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// The alternative text is the title and description joined by ". " and escaped. The SVG inside the
// data URI was escaped at render time, and base64 keeps it out of the HTML attribute.
std::string image_element(const Chart& chart) {
  return "<img src=\"data:image/svg+xml;base64," + base64(render_svg(chart)) + "\" width=\"" +
         std::to_string(chart.width) + "\" height=\"" + std::to_string(chart.height) + "\" alt=\"" +
         xml_escape(chart.title + ". " + chart.description) + "\">";
}

}  // namespace raincorr::chart
