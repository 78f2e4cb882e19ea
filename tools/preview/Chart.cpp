#include "Preview.h"
#include "Utf8.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Preview {
namespace {

// The level axis runs at least to here, so that a short table still shows its shape.
constexpr int kMinChartLevel = 20;
constexpr double kWidth = 800, kHeight = 480;
constexpr double kLeft = 80, kRight = 770, kTop = 90, kBottom = 420;
// The zero line runs this far above the axis, so that a table of no points stays in sight.
constexpr double kZeroLift = 6;

// Text from the file or the command line, made safe for XML: a browser rejects the whole chart over
// one stray byte.
std::string Escaped(const std::string& text) {
    return Shown(text, ShownFor::Xml);
}

// 1, 2 or 5 times a power of ten, so that about `parts` steps cover the span.
double NiceStep(double span, int parts) {
    const double raw = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) return factor * power;
    }
    return 10.0 * power;
}

// The labels of configured levels: at most this many, each a box of this size (11-pixel sans-serif
// digits are about 6 pixels wide; a little more, so that the browser's own text fits inside).
constexpr std::size_t kMaxLabels = 12;
constexpr double kLabelCharWidth = 7, kLabelHeight = 13, kLabelGap = 7, kLabelDescent = 3;

struct Box {
    double left, top, right, bottom;
};

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right + 4 && b.left < a.right + 4 && a.top < b.bottom && b.top < a.bottom;
}

// The file's name whole and, when the path is long (a Steam library's), its folder shortened to its
// last two folders: the title's 16-pixel letters leave room for about this many characters.
constexpr std::size_t kTitleCharacters = 60;

std::string TitleName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (path.size() <= kTitleCharacters || slash == std::string::npos) return path;
    const std::string file = path.substr(slash + 1);
    std::size_t start = slash;
    for (int folders = 0; folders < 2 && start != std::string::npos && start > 0; ++folders)
        start = path.find_last_of("\\/", start - 1);
    if (start == std::string::npos || start == 0) return path;
    std::string folder = path.substr(start + 1, slash - start - 1);
    if (file.size() + folder.size() + 4 > kTitleCharacters) return file;
    return file + " in \xE2\x80\xA6" + path[slash] + folder; // U+2026, an ellipsis
}

// The rate as the plugin took it, short: up to three decimals.
std::string RateLabel(double rate) {
    std::string text = Format("%.3f", rate);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

} // namespace

int ChartLastLevel(const Result& result) {
    int highest = result.configured.empty() ? 0 : result.configured.rbegin()->first;
    for (const Problem& problem : result.problems) {
        if (problem.level <= kLastLevel) highest = std::max(highest, problem.level);
    }
    // A tenth past it, at least two levels, up to a round number.
    const int past = highest + std::max(2, highest / 10);
    const int round = past <= 200 ? 10 : past <= 2000 ? 50 : 500;
    return std::min(std::max((past + round - 1) / round * round, kMinChartLevel), kLastLevel);
}

std::string Chart(const Result& result) {
    const int last = ChartLastLevel(result);
    // A little room above the highest point, for the labels of the last levels.
    const double highest = static_cast<double>(std::max<int64_t>(result.totals[last], last - 1)) * 1.08;
    const double yStep = NiceStep(highest, 6);
    const double yTop = yStep * std::ceil(highest / yStep);
    const double xStep = NiceStep(last, 10);
    const auto x = [&](int level) { return kLeft + (kRight - kLeft) * (level - 1) / (last - 1); };
    const auto y = [&](double total) {
        return kBottom - kZeroLift - (kBottom - kZeroLift - kTop) * total / yTop;
    };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += Format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n",
        kWidth, kHeight, kWidth, kHeight);
    const std::string name = TitleName(result.path);
    svg += "<title>Brindle: total perk points by level, " + Escaped(name) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Format("%.0f", kLeft) +
           "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">Total perk points by level: " + Escaped(name) +
           "</text>\n";
    if (!result.Clean()) {
        svg += Format("<text id=\"warning\" x=\"%.0f\" y=\"46\" font-size=\"13\" font-weight=\"bold\" "
                      "fill=\"#d62728\">",
                      kLeft) +
               std::string(result.readable ? "Warning: this file has problems."
                                           : "Warning: the plugin cannot read this file.") +
               " Run brindle-preview on it for the details." + "</text>\n";
    }

    // Grid and axes.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (double total = 0; total <= yTop + yStep / 2; total += yStep)
        svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", kLeft, y(total), kRight,
                      y(total));
    for (double level = xStep; level <= last + xStep / 2; level += xStep)
        svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x(static_cast<int>(level)),
                      kTop, x(static_cast<int>(level)), kBottom);
    svg += "</g>\n<g fill=\"#333333\">\n";
    for (double total = 0; total <= yTop + yStep / 2; total += yStep)
        svg += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n", kLeft - 6,
                      y(total) + 4, total);
    svg += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">1</text>\n", x(1), kBottom + 18);
    for (double level = xStep; level <= last + xStep / 2; level += xStep)
        svg += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>\n",
                      x(static_cast<int>(level)), kBottom + 18, level);
    svg += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">Level</text>\n", (kLeft + kRight) / 2,
                  kBottom + 40);
    svg += Format(
        "<text x=\"18\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 18 %.1f)\">Total perk "
        "points</text>\n",
        (kTop + kBottom) / 2, (kTop + kBottom) / 2);
    svg += "</g>\n";
    svg += Format("<polyline fill=\"none\" stroke=\"#333333\" stroke-width=\"1\" points=\"%.1f,%.1f "
                  "%.1f,%.1f %.1f,%.1f\"/>\n",
                  kLeft, kTop, kLeft, kBottom, kRight, kBottom);

    // The configured table, then the game's own rule over it, thinner and dashed: where the two
    // meet, the game's dashes run along the middle of the file's line and both stay in sight.
    svg += "<polyline id=\"total\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"4\" "
           "stroke-linejoin=\"round\" points=\"";
    for (int level = 1; level <= last; ++level) {
        if (level > 1) svg += ' ';
        svg += Format("%.1f,%.1f", x(level), y(static_cast<double>(result.totals[level])));
    }
    svg += "\"/>\n";
    svg += Format("<polyline id=\"game\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1.5\" "
                  "stroke-dasharray=\"6 4\" "
                  "points=\"%.1f,%.1f %.1f,%.1f\"/>\n",
                  x(1), y(0), x(last), y(last - 1));

    // The most points the game lets a player hold, where the chart reaches it, and what the table
    // cannot show: past its last level every level gives one point.
    std::vector<Box> placed;
    if (yTop >= kMaxPointsHeld) {
        const std::string text =
            Format("%d points held: the most the game keeps; from level %d on for a player "
                   "who spends none",
                   kMaxPointsHeld, CapLevel(result));
        const double width = kLabelCharWidth * static_cast<double>(text.size());
        const double cy = y(kMaxPointsHeld);
        svg +=
            Format(
                "<g id=\"cap\" fill=\"#7f7f7f\" font-size=\"11\"><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" "
                "y2=\"%.1f\" stroke=\"#7f7f7f\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>",
                kLeft, cy, kRight, cy) +
            Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", kRight - 4, cy - 4) + text +
            "</text></g>\n";
        placed.push_back({kRight - 4 - width, cy - 4 - kLabelHeight, kRight - 4, cy});
    }
    svg += Format(
        "<text id=\"past\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\" fill=\"#333333\">"
        "Past level %d: 1 point a level</text>\n",
        kRight, kBottom + 40, kLastLevel);

    // A label for as many configured levels as fit inside the plot clear of one another, of their
    // markers and of both lines, up to a number a reader takes in; the others get a small dot. The
    // line never falls as the level rises, so up and left of a marker, or down and right of it, it
    // leaves room. The candidates are spread over the levels, so that a key for every level is
    // labelled from end to end.
    const auto lineCrosses = [&](const Box& box) {
        const double pad = 3; // half the line's width, and a little
        for (int level = 1; level <= last; ++level) {
            const double lx = x(level);
            if (lx < box.left - pad || lx > box.right + pad) continue;
            for (const double total : {static_cast<double>(result.totals[level]), level - 1.0}) {
                if (y(total) > box.top - pad && y(total) < box.bottom + pad) return true; // either line
            }
        }
        return false;
    };
    // Those that change the rate most come first; among equals, a sample spread over the levels, so
    // that a key for every level is labelled from end to end, then the rest in order.
    std::vector<int> candidates;
    {
        std::vector<int> levels;
        for (const auto& entry : result.configured) levels.push_back(entry.first);
        std::set<int> taken;
        if (levels.size() > kMaxLabels) {
            for (std::size_t i = 0; i < kMaxLabels; ++i) {
                const int level = levels[i * (levels.size() - 1) / (kMaxLabels - 1)];
                if (taken.insert(level).second) candidates.push_back(level);
            }
        }
        for (int level : levels) {
            if (taken.insert(level).second) candidates.push_back(level);
        }
        const auto change = [&](int level) {
            return std::fabs(result.rates[level] - (level > kFirstLevel ? result.rates[level - 1] : 1.0));
        };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](int a, int b) { return change(a) > change(b); });
    }
    std::map<int, std::pair<Box, bool>> labels; // level -> its label, and whether a line joins them
    for (int level : candidates) {
        if (labels.size() >= kMaxLabels) break;
        const std::string text = Format("%d = ", level) + RateLabel(result.rates[level]);
        const double width = kLabelCharWidth * static_cast<double>(text.size());
        const double mx = x(level), my = y(static_cast<double>(result.totals[level]));
        const Box marker{mx - 5, my - 5, mx + 5, my + 5};
        std::vector<Box> choices = {
            {mx - kLabelGap - width, my - kLabelGap - kLabelHeight, mx - kLabelGap,
             my - kLabelGap}, // up, left
            {mx + kLabelGap, my + kLabelGap, mx + kLabelGap + width,
             my + kLabelGap + kLabelHeight}, // down, right
            {mx + kLabelGap, my - kLabelGap - kLabelHeight, mx + kLabelGap + width,
             my - kLabelGap}, // up, right
        };
        // Then higher up, in rows over the marker, joined to it by a thin line.
        const double left = std::min(std::max(mx - width / 2, kLeft + 2), kRight - 2 - width);
        for (double bottom = my - 3 * kLabelGap; bottom - kLabelHeight >= kTop + 2; bottom -= kLabelHeight)
            choices.push_back({left, bottom - kLabelHeight, left + width, bottom});
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const Box& box = choices[i];
            const bool inside = box.left >= kLeft + 2 && box.right <= kRight - 2 && box.top >= kTop + 2 &&
                                box.bottom <= kBottom - kZeroLift - 2;
            if (!inside || lineCrosses(box)) continue;
            const auto clash = [&](const Box& other) { return Overlap(box, other); };
            if (std::any_of(placed.begin(), placed.end(), clash)) continue;
            const bool joined = i >= 3;
            const Box leader{mx - 0.5, box.bottom, mx + 0.5, my - 5};
            const auto crossed = [&](const Box& other) {
                return leader.left < other.right && other.left < leader.right && leader.top < other.bottom &&
                       other.top < leader.bottom;
            };
            if (joined && std::any_of(placed.begin(), placed.end(), crossed)) continue;
            placed.push_back(box);
            placed.push_back(marker);
            if (joined) placed.push_back(leader);
            labels[level] = {box, joined};
            break;
        }
    }
    svg += "<g id=\"configured\" fill=\"#d62728\">\n";
    for (const auto& label : labels) {
        const int level = label.first;
        svg += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\"><title>", x(level),
                      y(static_cast<double>(result.totals[level])));
        svg += Format("level %d: ", level) + Escaped(result.configured.at(level)) +
               Format(", total %" PRId64 "</title></circle>\n", result.totals[level]);
    }
    svg += "</g>\n<g id=\"labels\" fill=\"#d62728\" font-size=\"11\">\n";
    for (const auto& label : labels) {
        const Box& box = label.second.first;
        if (label.second.second)
            svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" "
                          "stroke-width=\"0.75\"/>",
                          x(label.first), box.bottom, x(label.first),
                          y(static_cast<double>(result.totals[label.first])) - 5);
        svg += Format("<text x=\"%.1f\" y=\"%.1f\">", box.left, box.bottom - kLabelDescent) +
               Format("%d = ", label.first) + RateLabel(result.rates[label.first]) + "</text>\n";
    }
    svg += "</g>\n";
    // The others as ticks under the level axis, off the lines: one path however many levels there
    // are. Ticks closer than two pixels run together into a band, as a key for every level does.
    const std::size_t unlabelled = result.configured.size() - labels.size();
    if (unlabelled > 0) {
        svg += "<path id=\"marks\" fill=\"#d62728\" stroke=\"#d62728\" stroke-width=\"1\" d=\"";
        double first = -1, previous = -1;
        const auto draw = [&] {
            if (first < 0) return;
            if (previous - first < 0.5)
                svg += Format("M%.1f %.0fv6", first, kBottom + 1);
            else
                svg += Format("M%.1f %.0fH%.1fv6H%.1fz", first, kBottom + 1, previous, first);
        };
        for (const auto& entry : result.configured) {
            const int level = entry.first;
            if (labels.count(level)) continue;
            const double at = x(level);
            if (first >= 0 && at - previous <= 2) {
                previous = at;
                continue;
            }
            draw();
            first = previous = at;
        }
        draw();
        svg += "\"/>\n";
        svg +=
            Format("<text id=\"unlabelled\" x=\"%.0f\" y=\"60\" font-size=\"11\" fill=\"#d62728\">", kLeft) +
            Format("%zu of the %zu configured levels are marked only with a tick under the level axis; "
                   "brindle-preview lists them all",
                   unlabelled, result.configured.size()) +
            "</text>\n";
    }

    // The levels of lines with a problem, each a dashed line across the plot: what explains a jump
    // there may be a line the plugin reads otherwise than meant.
    std::set<int> problemLevels;
    for (const Problem& problem : result.problems) {
        if (problem.level >= kFirstLevel && problem.level <= last) problemLevels.insert(problem.level);
    }
    if (!problemLevels.empty()) {
        svg += "<g id=\"problems\" stroke=\"#ff7f0e\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\">\n";
        for (int level : problemLevels) {
            svg += Format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\"><title>", x(level), kTop,
                          x(level), kBottom) +
                   Format("level %d: a line with a problem, told by brindle-preview", level) +
                   "</title></line>\n";
        }
        svg += "</g>\n";
    }

    // Legend, in a row above the plot, where no line can run under it.
    const double ly = kTop - 18;
    svg += Format(
        "<g><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#1f77b4\" stroke-width=\"4\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">with this brindle.ini</text>\n",
        kLeft, ly, kLeft + 24, ly, kLeft + 32, ly + 4);
    svg += Format(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333333\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"6 4\"/><text x=\"%.1f\" y=\"%.1f\">the game: one point per level</text>\n",
        kLeft + 180, ly, kLeft + 204, ly, kLeft + 212, ly + 4);
    svg += Format(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"#d62728\"/><text x=\"%.1f\" y=\"%.1f\">a configured "
        "level</text></g>\n",
        kLeft + 402, ly, kLeft + 412, ly + 4);
    svg += "</svg>\n";
    return svg;
}

} // namespace Preview
