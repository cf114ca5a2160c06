// A strict reader of the field report's HTML, for the tests and the fuzz target: the page is
// well formed (every element closed, in order) and nothing of a capture can have become
// markup. It knows the page's own vocabulary: only the elements and attributes that the
// report writes, attribute values without quotes, angle brackets or ampersands, and text
// that is printable ASCII whose every & starts a character reference. A byte of a capture
// that escaped its text node would show as a tag, an attribute or a character out of that
// vocabulary.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace html_check {

// Compares whole words, case included, so "viewbox" does not pass for "viewBox". The walk stops
// only at a null pointer: a list passed here must end with nullptr, or the loop reads past it.
inline bool one_of(const std::string &word, const char *const *list)
{
    for (; *list; list++)
        if (word == *list) return true;
    return false;
}

// Tells whether a character reference starts at the & that at points to. The length, from &
// through the semicolon, is written only when the answer is true, so the caller must not use it
// otherwise.
inline bool reference_at(const std::string &page, size_t at, size_t *length)
{
    static const char *const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;", nullptr};
    // compare() clips at the page's end, so a reference cut short there simply fails to match.
    for (const char *const *n = named; *n; n++)
        if (page.compare(at, strlen(*n), *n) == 0) {
            *length = strlen(*n);
            return true;
        }
    if (page.compare(at, 3, "&#x") != 0) return false;
    // Takes one to seven hex digits, and then the semicolon must follow. "&#x1B;" stops at i = at
    // + 5 and gives length 6; "&#x;" has no digit and fails, and an eighth digit stands where the
    // semicolon must be. The number's value is not looked at.
    size_t i = at + 3;
    while (i < page.size() && i - at < 10 && isxdigit((unsigned char)page[i])) i++;
    if (i == at + 3 || i >= page.size() || page[i] != ';') return false;
    *length = i + 1 - at;
    return true;
}

// Empty when the page is well formed; else what is wrong and where.
inline std::string check(const std::string &page)
{
    // Names are matched for opening and closing tags alike. An element that the report starts to
    // use must be added here, or its pages fail; script is absent, so even a properly closed one
    // is refused.
    static const char *const elements[] = {
        "html",    "head", "meta", "title",  "style", "body",     "header", "h1",         "h2",  "h3",    "p",
        "code",    "nav",  "ul",   "li",     "a",     "main",     "footer", "section",    "div", "table", "thead",
        "tbody",   "tr",   "th",   "td",     "span",  "br",       "figure", "figcaption", "pre", "svg",   "defs",
        "pattern", "rect", "line", "circle", "path",  "polyline", "text",   nullptr};
    // Elements that never go on the stack of open ones, so they need no closing tag, and a </br>
    // would find nothing to close.
    static const char *const voids[] = {"meta", "br", nullptr};
    // One list for all elements: a listed attribute passes on whichever element carries it.
    static const char *const attributes[] = {"lang",
                                             "charset",
                                             "name",
                                             "content",
                                             "http-equiv",
                                             "class",
                                             "id",
                                             "href",
                                             "rowspan",
                                             "colspan",
                                             "data-key",
                                             "data-kind",
                                             "viewBox",
                                             "role",
                                             "x",
                                             "y",
                                             "width",
                                             "height",
                                             "x1",
                                             "y1",
                                             "x2",
                                             "y2",
                                             "cx",
                                             "cy",
                                             "r",
                                             "d",
                                             "points",
                                             "fill",
                                             "transform",
                                             "text-anchor",
                                             "patternUnits",
                                             "patternTransform",
                                             nullptr};
    const char doctype[] = "<!DOCTYPE html>\n";
    if (page.compare(0, sizeof doctype - 1, doctype) != 0) return "no doctype";
    std::vector<std::string> open;
    size_t i = sizeof doctype - 1;
    // Captures i by reference, so a message gives the position at the time of the error. While a
    // tag is being read i stays on its <, and faults in its attributes are reported there.
    auto at = [&](const std::string &what) { return what + " at byte " + std::to_string(i); };
    while (i < page.size()) {
        unsigned char c = (unsigned char)page[i];
        // Newline is the one control character let through in text; tabs, carriage returns, DEL
        // and bytes from 0x80 up are refused.
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return at("a byte that is not printable ASCII");
        if (c == '&') {
            size_t length;
            if (!reference_at(page, i, &length)) return at("an & that starts no reference");
            i += length;
            continue;
        }
        if (c == '>') return at("a > outside a tag");
        if (c != '<') {
            i++;
            continue;
        }
        // The first > ends the tag, even within quotes. From <a href="x>y"> the tag is cut to a
        // href="x, whose value then lacks its closing quote, and the page is refused.
        size_t end = page.find('>', i);
        if (end == std::string::npos) return at("a tag without its end");
        std::string tag = page.substr(i + 1, end - i - 1);
        if (tag.find('<') != std::string::npos) return at("a < inside a tag");
        bool closing = !tag.empty() && tag[0] == '/';
        bool selfClosing = !tag.empty() && tag.back() == '/';
        if (closing) tag.erase(0, 1);
        if (selfClosing) tag.pop_back();
        size_t nameEnd = tag.find(' ');
        std::string name = tag.substr(0, nameEnd);
        if (!one_of(name, elements)) return at("the element <" + name + ">");
        if (closing) {
            // Only the innermost open element may close: in <p><span></p> the top of the stack is
            // span, so </p> is an error.
            if (open.empty() || open.back() != name) return at("</" + name + "> closes nothing open");
            open.pop_back();
            i = end + 1;
            continue;
        }
        // Attributes: name="value", the value within the page's vocabulary.
        size_t k = nameEnd;
        // Skipped when the tag has no blank, as nameEnd is then npos. For td class="n" the = is at
        // 8 and the closing quote at 11, so k becomes 12, the tag's length, and the loop ends.
        while (k != std::string::npos && k < tag.size()) {
            while (k < tag.size() && tag[k] == ' ') k++;
            // Blanks may trail the last attribute, as in <br />, once its slash is removed.
            if (k >= tag.size()) break;
            size_t equals = tag.find('=', k);
            if (equals == std::string::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"')
                return at("an attribute without a quoted value in <" + name + ">");
            // Everything up to the = counts as the name, so a bare word before an attribute spoils
            // it: "hidden href" is not in the list.
            std::string attribute = tag.substr(k, equals - k);
            if (!one_of(attribute, attributes)) return at("the attribute " + attribute);
            size_t close = tag.find('"', equals + 2);
            if (close == std::string::npos) return at("an attribute value without its end");
            for (size_t v = equals + 2; v < close; v++)
                if (tag[v] == '&' || tag[v] == '<' || tag[v] == '>' || tag[v] == '\\')
                    return at("a character out of the vocabulary in an attribute value");
            k = close + 1;
        }
        i = end + 1;
        // Style text is jumped over, since a > in a selector would fail as text. The first < after
        // the tag must be that of </style>; i is left on it, so the next round closes the element
        // pushed here.
        if (name == "style") {
            size_t stop = page.find("</style>", i);
            if (stop == std::string::npos || page.find('<', i) != stop) return at("a style that does not end");
            open.push_back(name);
            i = stop;
            continue;
        }
        if (!selfClosing && !one_of(name, voids)) open.push_back(name);
    }
    // Names the innermost element still open, though others around it may be unclosed too.
    if (!open.empty()) return "<" + open.back() + "> is never closed";
    return "";
}

}  // namespace html_check
