#include "option_table.h"

#include <algorithm>
#include <cstdlib>

namespace rte::cli {

namespace {

bool valued(const Row& r) { return !r.value.empty(); }

class Reader {
public:
    Reader(std::span<const Row> rows, const Rules& rules, int argc, char** argv,
           const TakeRow& take, const TakeArgument& argument)
        : rows_(rows),
          rules_(rules),
          argc_(argc),
          argv_(argv),
          take_(take),
          argument_(argument) {}

    Parsed run() {
        std::vector<std::string_view> later;  // Gnu: after the options
        int i = 1;
        const bool posixly = rules_.grammar == Grammar::Gnu &&
                             std::getenv("POSIXLY_CORRECT") != nullptr;
        for (; i < argc_ && !ended_; ++i) {
            const std::string_view w = word(i);
            if (w == "--" && rules_.doubleDashEnds) {
                ++i;
                break;
            }
            if (w.size() < 2 || w[0] != '-') {
                if (rules_.grammar == Grammar::Exact) {
                    argument(w);
                    continue;
                }
                if (posixly) break;
                later.push_back(w);
                continue;
            }
            if (rules_.grammar == Grammar::Exact)
                exact(i);
            else if (w.starts_with("--"))
                gnuLong(i);
            else
                gnuLetters(i);
        }
        if (!ended_) {
            for (std::string_view w : later) argument(w);
            for (; i < argc_; ++i) argument(word(i));
        }
        return std::move(parsed_);
    }

private:
    std::string_view word(int i) const {
        return argv_[i] ? std::string_view(argv_[i]) : std::string_view();
    }

    void fault(Fault::Kind kind, std::string_view word, int row = -1,
               std::string text = {}) {
        if (parsed_.fault) return;
        parsed_.fault.kind = kind;
        parsed_.fault.word = std::string(word);
        parsed_.fault.row = row;
        parsed_.fault.text = std::move(text);
    }

    void take(int row, std::string_view value, std::string_view typed) {
        std::string why = take_(row, value);
        if (!why.empty()) fault(Fault::Kind::Refused, typed, row, why);
        if (rows_[row].marks & kEnds) ended_ = true;
    }

    void argument(std::string_view w) {
        if (!argument_) {
            fault(Fault::Kind::Unexpected, w);
            return;
        }
        std::string why = argument_(w);
        if (!why.empty()) fault(Fault::Kind::Unexpected, w, -1, why);
    }

    // The value after a valued option's word: the next word, else
    // nothing (Missing, or "" where the rules say so).
    void takeNext(int row, int& i, std::string_view typed) {
        if (i + 1 < argc_ && argv_[i + 1]) {
            take(row, argv_[i + 1], typed);
            ++i;
        } else if (rules_.missingIsEmpty) {
            take(row, "", typed);
        } else {
            fault(Fault::Kind::Missing, typed, row);
        }
    }

    void gnuLong(int& i) {
        const std::string_view w = word(i);
        const std::size_t eq = w.find('=');
        const std::string_view typed = w.substr(0, eq);
        const std::string_view name = typed.substr(2);
        int found = -1;
        int prefixes = 0;
        for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
            if (rows_[r].name.empty()) continue;
            if (rows_[r].name == name) {
                found = r;
                prefixes = 1;
                break;
            }
            if (rows_[r].name.starts_with(name)) {
                if (prefixes++ == 0) found = r;
            }
        }
        if (found < 0 || prefixes > 1) {
            fault(Fault::Kind::Unrecognized, typed);
            return;
        }
        if (!valued(rows_[found])) {
            if (eq != std::string_view::npos)
                fault(Fault::Kind::Unwanted, typed, found);
            else
                take(found, "", typed);
        } else if (eq != std::string_view::npos) {
            take(found, w.substr(eq + 1), typed);
        } else {
            takeNext(found, i, typed);
        }
    }

    int letterRow(char c) const {
        for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
            if (rows_[r].letter != 0 && rows_[r].letter == c) return r;
        return -1;
    }

    void gnuLetters(int& i) {
        const std::string_view w = word(i);
        for (std::size_t j = 1; j < w.size() && !ended_; ++j) {
            const std::string typed = std::string("-") + w[j];
            const int r = letterRow(w[j]);
            if (r < 0) {
                fault(Fault::Kind::InvalidLetter, typed);
                continue;
            }
            if (!valued(rows_[r])) {
                take(r, "", typed);
                continue;
            }
            if (j + 1 < w.size())
                take(r, w.substr(j + 1), typed);
            else
                takeNext(r, i, typed);
            return;
        }
    }

    void exact(int& i) {
        const std::string_view w = word(i);
        const bool dashes = w.starts_with("--");
        std::string_view name = w.substr(dashes ? 2 : 1);
        const std::size_t eq = name.find('=');
        const bool inlineValue = eq != std::string_view::npos;
        const std::string_view value =
            inlineValue ? name.substr(eq + 1) : std::string_view();
        name = name.substr(0, eq);
        int found = -1;
        if (!dashes && !inlineValue && name.size() == 1)
            found = letterRow(name[0]);
        for (int r = 0; found < 0 && r < static_cast<int>(rows_.size()); ++r)
            if (!rows_[r].name.empty() && rows_[r].name == name &&
                (dashes || (rows_[r].marks & kOneDash)))
                found = r;
        if (found < 0 || (inlineValue && !valued(rows_[found]))) {
            fault(Fault::Kind::Unrecognized, w);
            return;
        }
        const Row& row = rows_[found];
        if (row.marks & kPassOn) {
            parsed_.passOn.emplace_back(w);
            if (valued(row) && !inlineValue) {
                if (i + 1 < argc_ && argv_[i + 1])
                    parsed_.passOn.emplace_back(argv_[++i]);
                else
                    fault(Fault::Kind::Missing, w, found);
            }
            return;
        }
        if (!valued(row))
            take(found, "", w);
        else if (inlineValue)
            take(found, value, w.substr(0, w.find('=')));
        else
            takeNext(found, i, w);
    }

    std::span<const Row> rows_;
    const Rules& rules_;
    int argc_;
    char** argv_;
    const TakeRow& take_;
    const TakeArgument& argument_;
    Parsed parsed_;
    bool ended_ = false;
};

}  // namespace

Parsed scan(std::span<const Row> rows, const Rules& rules, int argc,
            char** argv, const TakeRow& take, const TakeArgument& argument) {
    return Reader(rows, rules, argc, argv, take, argument).run();
}

std::string describe(const Fault& f) {
    const std::string w = "'" + f.word + "'";
    switch (f.kind) {
        case Fault::Kind::None:
            return "";
        case Fault::Kind::Unrecognized:
            return "unrecognized option " + w;
        case Fault::Kind::InvalidLetter:
            return "invalid option " + w;
        case Fault::Kind::Missing:
            return "option " + w + " requires a value";
        case Fault::Kind::Unwanted:
            return "option " + w + " takes no value";
        case Fault::Kind::Refused:
            return f.text;
        case Fault::Kind::Unexpected:
            return f.text.empty() ? "unexpected argument " + w : f.text;
    }
    return "";
}

std::string entry(std::string_view term, std::string_view help, int column) {
    std::string out(term);
    const std::size_t col = static_cast<std::size_t>(std::max(column, 0));
    if (out.size() + 2 > col)
        out += "\n" + std::string(col, ' ');
    else
        out.resize(col, ' ');
    for (std::size_t at = 0;;) {
        const std::size_t nl = help.find('\n', at);
        out += help.substr(at, nl - at);
        out += '\n';
        if (nl == std::string_view::npos) break;
        at = nl + 1;
        if (at < help.size())
            out += std::string(col, ' ');
        else
            break;
    }
    return out;
}

std::string usage(std::span<const Row> rows, const Layout& layout) {
    std::string out;
    for (const Row& r : rows) {
        if (r.marks & kHidden) continue;
        std::string term(static_cast<std::size_t>(layout.indent), ' ');
        if (r.letter) {
            term += '-';
            term += r.letter;
            if (!r.name.empty()) term += ", ";
        } else if (layout.letterSlot) {
            term += "    ";
        }
        if (!r.name.empty()) {
            term += "--";
            term += r.name;
        }
        if (!r.value.empty()) {
            term += r.name.empty() ? ' ' : layout.joiner;
            term += r.value;
        }
        out += entry(term, r.help, layout.column);
    }
    return out;
}

}  // namespace rte::cli
