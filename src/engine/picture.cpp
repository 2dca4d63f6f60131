#include "engine/picture.h"

#include <stdexcept>

#include "engine/unicode_text.h"

namespace errlog::engine {

namespace {
// Deep nesting and huge counts only come from damaged files; refuse them rather than
// build a giant automaton.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxStates = 20000;
constexpr std::size_t kMaxFill = 255;
}  // namespace

Picture::Picture(std::string_view picture) : text_(picture) {
    auto p = decodeUtf8(picture);
    try {
        if (!p) throw std::invalid_argument("not UTF-8");
        std::size_t i = 0;
        const Fragment f = parseSequence(*p, i, 0);
        if (i != p->size()) throw std::invalid_argument("unbalanced");
        start_ = f.start;
        accept_ = f.end;
    } catch (const std::invalid_argument&) {
        valid_ = false;
        states_.clear();
        start_ = addState();
        accept_ = addState();  // unreachable: nothing matches
    }
}

int Picture::addState() {
    if (states_.size() >= kMaxStates) throw std::invalid_argument("too large");
    states_.push_back({});
    return static_cast<int>(states_.size()) - 1;
}

Picture::Fragment Picture::charFragment(Class cls, char32_t literal) {
    const int a = addState();
    const int b = addState();
    states_[static_cast<std::size_t>(a)].to = b;
    states_[static_cast<std::size_t>(a)].cls = cls;
    states_[static_cast<std::size_t>(a)].literal = literal;
    return {a, b};
}

Picture::Fragment Picture::parseSequence(std::u32string_view p, std::size_t& i, int depth) {
    if (depth > kMaxDepth) throw std::invalid_argument("too deep");
    const int start = addState();
    int end = start;
    while (auto item = parseItem(p, i, depth)) {
        states_[static_cast<std::size_t>(end)].next.push_back(item->start);
        end = item->end;
    }
    return {start, end};
}

// Builds the item at i again: counted repetition needs one copy of its item per count.
Picture::Fragment Picture::copyFragment(std::u32string_view p, std::size_t from, std::size_t& i,
                                        int depth) {
    i = from;
    auto item = parseItem(p, i, depth);
    if (!item) throw std::invalid_argument("nothing to repeat");
    return *item;
}

std::optional<Picture::Fragment> Picture::parseItem(std::u32string_view p, std::size_t& i,
                                                    int depth) {
    if (i >= p.size()) return std::nullopt;
    const char32_t c = p[i];
    switch (c) {
        case ']':
        case '}':
        case ',':
            return std::nullopt;
        case '#':
            ++i;
            return charFragment(Class::Digit, 0);
        case '?':
            ++i;
            return charFragment(Class::Letter, 0);
        case '&':
            ++i;
            return charFragment(Class::Upper, 0);
        case '~':
            ++i;
            return charFragment(Class::Lower, 0);
        case '@':
            ++i;
            return charFragment(Class::Any, 0);
        case '!':
            ++i;
            return charFragment(Class::AnyUpper, 0);
        case ';':
            if (i + 1 >= p.size()) throw std::invalid_argument("dangling ;");
            i += 2;
            return charFragment(Class::Literal, p[i - 1]);
        case '[': {
            ++i;
            Fragment inner = parseSequence(p, i, depth + 1);
            if (i >= p.size() || p[i] != ']') throw std::invalid_argument("unclosed [");
            ++i;
            states_[static_cast<std::size_t>(inner.start)].next.push_back(inner.end);
            return inner;
        }
        case '{': {
            ++i;
            const int start = addState();
            const int end = addState();
            for (;;) {
                Fragment alt = parseSequence(p, i, depth + 1);
                states_[static_cast<std::size_t>(start)].next.push_back(alt.start);
                states_[static_cast<std::size_t>(alt.end)].next.push_back(end);
                if (i >= p.size()) throw std::invalid_argument("unclosed {");
                if (p[i] == '}') break;
                if (p[i] != ',') throw std::invalid_argument("bad alternative");
                ++i;
            }
            ++i;
            return Fragment{start, end};
        }
        case '*': {
            ++i;
            std::size_t count = 0;
            bool counted = false;
            while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
                count = count * 10 + (p[i] - '0');
                counted = true;
                if (count > 255) throw std::invalid_argument("count too large");
                ++i;
            }
            const std::size_t itemAt = i;
            if (!counted) {
                Fragment item = copyFragment(p, itemAt, i, depth + 1);
                const int loop = addState();
                states_[static_cast<std::size_t>(loop)].next.push_back(item.start);
                states_[static_cast<std::size_t>(item.end)].next.push_back(loop);
                return Fragment{loop, loop};
            }
            const int start = addState();
            int end = start;
            std::size_t after = itemAt;
            for (std::size_t k = 0; k < count; ++k) {
                Fragment item = copyFragment(p, itemAt, after, depth + 1);
                states_[static_cast<std::size_t>(end)].next.push_back(item.start);
                end = item.end;
            }
            if (count == 0) copyFragment(p, itemAt, after, depth + 1);  // skip it
            i = after;
            return Fragment{start, end};
        }
        default:
            ++i;
            return charFragment(Class::Literal, c);
    }
}

std::vector<bool> Picture::closure(std::vector<bool> states) const {
    std::vector<int> stack;
    for (std::size_t s = 0; s < states.size(); ++s)
        if (states[s]) stack.push_back(static_cast<int>(s));
    while (!stack.empty()) {
        const int s = stack.back();
        stack.pop_back();
        for (int n : states_[static_cast<std::size_t>(s)].next) {
            if (!states[static_cast<std::size_t>(n)]) {
                states[static_cast<std::size_t>(n)] = true;
                stack.push_back(n);
            }
        }
    }
    return states;
}

std::vector<bool> Picture::start() const {
    std::vector<bool> s(states_.size(), false);
    s[static_cast<std::size_t>(start_)] = true;
    return closure(std::move(s));
}

bool Picture::accepts(Class cls, char32_t literal, char32_t ch) {
    switch (cls) {
        case Class::Digit:
            return ch >= '0' && ch <= '9';
        case Class::Letter:
        case Class::Upper:
        case Class::Lower:
            return isLetter(ch);
        case Class::Any:
        case Class::AnyUpper:
            return true;
        case Class::Literal:
            return ch == literal || (isLetter(ch) && toUpper(ch) == toUpper(literal));
    }
    return false;
}

char32_t Picture::convert(Class cls, char32_t literal, char32_t ch) {
    switch (cls) {
        case Class::Upper:
        case Class::AnyUpper:
            return toUpper(ch);
        case Class::Lower:
            return toLower(ch);
        case Class::Literal:
            return literal;
        default:
            return ch;
    }
}

std::vector<bool> Picture::read(const std::u32string& text) const {
    std::vector<bool> current = start();
    for (char32_t ch : text) {
        std::vector<bool> next(states_.size(), false);
        bool any = false;
        for (std::size_t s = 0; s < states_.size(); ++s) {
            const State& st = states_[s];
            if (current[s] && st.to >= 0 && accepts(st.cls, st.literal, ch)) {
                next[static_cast<std::size_t>(st.to)] = true;
                any = true;
            }
        }
        if (!any) return std::vector<bool>(states_.size(), false);
        current = closure(std::move(next));
    }
    return current;
}

bool Picture::matches(std::string_view text) const {
    if (!valid_) return false;
    auto t = decodeUtf8(text);
    return t && read(*t)[static_cast<std::size_t>(accept_)];
}

bool Picture::acceptsPrefix(std::string_view text) const {
    if (!valid_) return false;
    auto t = decodeUtf8(text);
    if (!t) return false;
    for (bool s : read(*t))
        if (s) return true;
    return false;
}

std::optional<std::string> Picture::type(std::string_view text, char32_t ch) const {
    if (!valid_) return std::nullopt;
    auto t = decodeUtf8(text);
    if (!t) return std::nullopt;
    std::vector<bool> current = read(*t);

    // Takes the first move that allows ch; its class decides the conversion.
    auto step = [this](const std::vector<bool>& from, char32_t c, char32_t& converted) {
        std::vector<bool> next(states_.size(), false);
        bool any = false;
        for (std::size_t s = 0; s < states_.size(); ++s) {
            const State& st = states_[s];
            if (from[s] && st.to >= 0 && accepts(st.cls, st.literal, c)) {
                if (!any) converted = convert(st.cls, st.literal, c);
                next[static_cast<std::size_t>(st.to)] = true;
                any = true;
            }
        }
        return any ? closure(std::move(next)) : std::vector<bool>{};
    };

    // The one fixed character that must come next, if the picture leaves no choice.
    auto forcedLiteral = [this](const std::vector<bool>& at) -> std::optional<char32_t> {
        if (at[static_cast<std::size_t>(accept_)]) return std::nullopt;
        std::optional<char32_t> only;
        for (std::size_t s = 0; s < states_.size(); ++s) {
            const State& st = states_[s];
            if (!at[s] || st.to < 0) continue;
            if (st.cls != Class::Literal || (only && *only != st.literal)) return std::nullopt;
            only = st.literal;
        }
        return only;
    };

    // Fixed characters before the typed one are filled in first: "(###)" takes "5" as "(5".
    char32_t converted = ch;
    std::u32string filled;
    std::vector<bool> next = step(current, ch, converted);
    while (next.empty() && filled.size() < kMaxFill) {
        auto literal = forcedLiteral(current);
        if (!literal) return std::nullopt;
        current = step(current, *literal, converted);
        filled.push_back(*literal);
        next = step(current, ch, converted);
    }
    if (next.empty()) return std::nullopt;
    *t += filled;
    t->push_back(converted);
    current = std::move(next);

    // And so are those after it, until the text could end or a choice is left to the user.
    for (std::size_t n = 0; n < kMaxFill; ++n) {
        auto literal = forcedLiteral(current);
        if (!literal) break;
        current = step(current, *literal, converted);
        t->push_back(*literal);
    }
    return encodeUtf8(*t);
}

}  // namespace errlog::engine
