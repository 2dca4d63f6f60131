#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace errlog::engine {

// A Paradox picture: a template that a field's text must match, which also fills in fixed
// characters while the user types.
//   #  a digit            ?  a letter            &  a letter, made upper case
//   ~  a letter, lower    @  any character       !  any character, letters made upper case
//   ;c the character c itself                    *x any number of x; *Nx exactly N of x
//   [x] x is optional     {a,b,c} one of the alternatives
// Any other character stands for itself; a letter given so matches either case and takes
// the picture's case. Text is UTF-8.
class Picture {
public:
    explicit Picture(std::string_view picture);

    // False when the picture is malformed (unbalanced brackets, a dangling ';' or '*');
    // a malformed picture matches nothing and callers treat it as no picture.
    bool valid() const { return valid_; }
    const std::string& text() const { return text_; }

    // Whether the whole text matches (letters typed in the other case are accepted).
    bool matches(std::string_view text) const;
    // Whether some matching text starts with this text.
    bool acceptsPrefix(std::string_view text) const;
    // Typing ch after text: the new text, with ch converted as the picture says and the
    // fixed characters that must follow filled in; nullopt when ch is not allowed there.
    std::optional<std::string> type(std::string_view text, char32_t ch) const;

private:
    enum class Class { Digit, Letter, Upper, Lower, Any, AnyUpper, Literal };
    struct State {
        std::vector<int> next;  // moves that take no character
        int to = -1;            // the move that takes one character, if any
        Class cls = Class::Any;
        char32_t literal = 0;
    };
    struct Fragment {
        int start;
        int end;
    };

    int addState();
    Fragment parseSequence(std::u32string_view p, std::size_t& i, int depth);
    std::optional<Fragment> parseItem(std::u32string_view p, std::size_t& i, int depth);
    Fragment charFragment(Class cls, char32_t literal);
    Fragment copyFragment(std::u32string_view p, std::size_t from, std::size_t& i, int depth);

    std::vector<bool> closure(std::vector<bool> states) const;
    std::vector<bool> start() const;
    // The states after reading text, or all false when it cannot be read.
    std::vector<bool> read(const std::u32string& text) const;
    static bool accepts(Class cls, char32_t literal, char32_t ch);
    static char32_t convert(Class cls, char32_t literal, char32_t ch);

    std::string text_;
    bool valid_ = true;
    std::vector<State> states_;
    int start_ = 0;
    int accept_ = 0;
};

}  // namespace errlog::engine
