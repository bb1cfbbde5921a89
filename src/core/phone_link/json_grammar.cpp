/*
 * Reads a text from left to right and finds where it first stops being a single JSON value,
 * keeping nothing of what it reads. jsonGrammarError makes a Checker, whose run takes one value
 * between optional white space and then requires the end of the text. value picks a reader from
 * the first character, and container calls value again for each member, so nesting in the text
 * becomes recursion here. The readers share the cursor at_: on success it stands just past what
 * was read. On failure they return false at once, and the message goes up unchanged to run.
 */
#include "core/phone_link/json_grammar.h"

#include <QLocale>
#include <cmath>

namespace kestrova::phone {

namespace {

// A recursive reader that only checks; the position of the first fault stops it.
class Checker {
public:
    explicit Checker(QStringView text) : text_(text) {}

    std::optional<QString> run() {
        skipSpace();
        if (!value(0)) return error_;
        skipSpace();
        // Whatever is left after the value is a fault: "1 2" stops with at_ at 2, on the second
        // number.
        if (at_ == text_.size()) return std::nullopt;
        fail(QStringLiteral("texte après la valeur"));
        return error_;
    }

private:
    // depth counts the containers already open around this value, 0 at the root.
    bool value(int depth) {
        if (at_ >= text_.size()) return fail(QStringLiteral("valeur attendue"));
        switch (text_[at_].unicode()) {
        case '{': return container(depth, u'}');
        case '[': return container(depth, u']');
        case '"': return string();
        case 't': return word(u"true");
        case 'f': return word(u"false");
        case 'n': return word(u"null");
        // Any other character goes to number, which answers "valeur attendue" when it finds
        // neither a sign nor a digit.
        default: return number();
        }
    }

    bool container(int depth, char16_t close) {
        // 64 nested containers pass; the 65th comes with depth 64 and is refused. This also bounds
        // the recursion, and so the call stack a hostile or broken text can use.
        if (depth + 1 > kMaxJsonDepth) return fail(QStringLiteral("imbrication trop profonde"));
        const bool object = close == u'}';
        ++at_;
        skipSpace();
        // The one place where a container may close without a member. After a comma the loop wants
        // another member, so "[1,]" fails on the bracket.
        if (peek(close)) {
            ++at_;
            return true;
        }
        for (;;) {
            if (object) {
                if (!peek(u'"')) return fail(QStringLiteral("nom de clé entre guillemets attendu"));
                if (!string()) return false;
                skipSpace();
                if (!peek(u':')) return fail(QStringLiteral("« : » attendu"));
                ++at_;
                skipSpace();
            }
            if (!value(depth + 1)) return false;
            skipSpace();
            if (peek(u',')) {
                ++at_;
                skipSpace();
                continue;
            }
            if (peek(close)) {
                ++at_;
                return true;
            }
            return fail(object ? QStringLiteral("« , » ou « } » attendu") : QStringLiteral("« , » ou « ] » attendu"));
        }
    }

    // Must be called with at_ on the opening quote; both callers have looked at it.
    bool string() {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char16_t c = text_[at_].unicode();
            if (c == u'"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return fail(QStringLiteral("caractère de contrôle dans une chaîne"));
            if (c != u'\\') {
                ++at_;
                continue;
            }
            // A backslash as the last character leaves nothing to escape, and the string counts as
            // unterminated.
            if (++at_ >= text_.size()) break;
            const char16_t e = text_[at_].unicode();
            if (e == u'u') {
                for (int i = 1; i <= 4; ++i) {
                    if (at_ + i >= text_.size() || !isHex(text_[at_ + i].unicode()))
                        return fail(QStringLiteral("échappement \\u sans quatre chiffres hexadécimaux"));
                }
                // at_ was still on the "u": this passes it and its four digits.
                at_ += 5;
            } else if (QStringView(u"\"\\/bfnrt").contains(QChar(e))) {
                ++at_;
            } else {
                return fail(QStringLiteral("échappement inconnu"));
            }
        }
        return fail(QStringLiteral("chaîne non terminée"));
    }

    bool word(QStringView w) {
        // Only the start is compared. "truex" passes here with at_ on the "x", which the caller
        // then refuses, since it wants a separator, a closing bracket or the end.
        if (text_.mid(at_).startsWith(w)) {
            at_ += w.size();
            return true;
        }
        return fail(QStringLiteral("valeur inconnue"));
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const qsizetype start = at_;
        if (peek(u'-')) ++at_;
        // A leading zero stands alone: for "012" the reader stops after the 0, and run reports the
        // rest as text after the value.
        if (peek(u'0')) {
            ++at_;
        } else if (at_ < text_.size() && isDigit(text_[at_].unicode())) {
            skipDigits();
        } else {
            return fail(start == at_ ? QStringLiteral("valeur attendue") : QStringLiteral("nombre mal formé"));
        }
        if (peek(u'.')) {
            ++at_;
            if (at_ >= text_.size() || !isDigit(text_[at_].unicode())) return fail(QStringLiteral("chiffre attendu après le point"));
            skipDigits();
        }
        if (peek(u'e') || peek(u'E')) {
            ++at_;
            if (peek(u'+') || peek(u'-')) ++at_;
            if (at_ >= text_.size() || !isDigit(text_[at_].unicode())) return fail(QStringLiteral("exposant mal formé"));
            skipDigits();
        }
        // The C locale's reader: inf on overflow (an underflow reads as 0, which a shop can mean).
        if (std::isinf(QLocale::c().toDouble(text_.mid(start, at_ - start)))) {
            // Back to the first digit or sign, so that the position reported is that of the number
            // and not of what follows it.
            at_ = start;
            return fail(QStringLiteral("nombre trop grand"));
        }
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size()) {
            const char16_t c = text_[at_].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return;
            ++at_;
        }
    }
    void skipDigits() {
        while (at_ < text_.size() && isDigit(text_[at_].unicode())) ++at_;
    }
    bool peek(char16_t c) const { return at_ < text_.size() && text_[at_].unicode() == c; }
    // ASCII digits only; QChar::isDigit would also take the digits of other scripts.
    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

    // Returns false so that a reader can fail and return in one statement. The position counts
    // UTF-16 units from 0, and must be read before at_ moves again.
    bool fail(const QString& what) {
        error_ = QStringLiteral("JSON invalide (position %1) : %2").arg(at_).arg(what);
        return false;
    }

    // A view, not a copy: the caller's text must outlive the Checker.
    QStringView text_;
    qsizetype at_ = 0;
    QString error_;
};

} // namespace

std::optional<QString> jsonGrammarError(QStringView text) { return Checker(text).run(); }

} // namespace kestrova::phone
