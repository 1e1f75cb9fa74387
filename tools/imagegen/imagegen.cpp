/*
 * Interprets a line-based drawing script and renders it through cairo into PNG files.
 * Generator::run splits a line into words and either stores them, while a definition is open, or
 * hands them to command, which picks the drawing method. A stored drawing is replayed by use,
 * which sends its lines through command again. The open image lives in surface_ and cr_ from
 * begin_image to finish_image, and is written when the next image starts or the text ends. The
 * first error ends the run, with a message built from the current line_no_.
 */
#include "tools/imagegen/imagegen.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Lets unique_ptr give back cairo's reference on every way out, including the early returns on
// errors.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Splits a line into words; a word in double quotes may hold blanks ("\"" and
// "\\" escape inside it).
bool split_words(const std::string& line, std::vector<std::string>& out, std::string& err)
{
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Carriage returns count as blanks, so a file with CRLF line ends leaves no stray
        // character on its last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A hash starts a comment where a word would begin. Inside a word, as in a#b, or inside
        // quotes it is plain text.
        if (c == '#')
            break;
        std::string w;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                // The character after a backslash is taken as it stands, whatever it is: \n gives
                // the letter n, not a line break. A backslash that ends the line is kept, and the
                // text then fails as unterminated.
                if (d == '\\' && i < line.size()) {
                    w += line[i++];
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    w += d;
                }
            }
            if (!closed) {
                err = "unterminated text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
        }
        // An empty quoted text is pushed too, as an empty word, so the word count stays right for
        // commands that check it. The quotes themselves are gone from here on.
        out.push_back(w);
    }
    return true;
}

bool to_number(const std::string& s, double& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // The whole word has to be consumed, so 12px is refused. strtod also reads inf and nan, which
    // isfinite turns away, and the size limit keeps coordinates moderate.
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v) && std::fabs(v) < 1e6;
}

// Serves one text: run does not reset the line number, the drawings or the result, so a second
// text needs a new instance.
class Generator {
public:
    Generator(std::string source, std::string out_dir)
        : source_(std::move(source)), out_dir_(std::move(out_dir)) {}

    XrImageGenResult run(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            ++line_no_;
            std::vector<std::string> w;
            std::string err;
            if (!split_words(line, w, err)) {
                fail(err);
                return result_;
            }
            if (w.empty())
                continue;
            // While a definition is open its lines are stored unexecuted, so a wrong value in one
            // shows up when the drawing is used. The word end goes on to command, which closes the
            // definition.
            if (!recording_.empty() && w[0] != "end") {
                // Replay happens between a cairo_save and a cairo_restore in use. An image line
                // there would replace the context under it, and a define would start recording in
                // the middle of a drawing.
                if (w[0] == "define" || w[0] == "image") {
                    fail("\"" + w[0] + "\" inside the definition of " + recording_);
                    return result_;
                }
                // The line number is stored with the words so that an error during replay can name
                // the line of the definition.
                drawings_[recording_].push_back(Line{line_no_, w});
                continue;
            }
            if (!command(w))
                return result_;
        }
        if (!recording_.empty()) {
            fail("definition of " + recording_ + " has no \"end\"");
            return result_;
        }
        // The last image has no following image line to finish it, so it is written here. After an
        // error the open image is dropped, while images finished earlier stay on disk and in
        // written.
        if (!finish_image())
            return result_;
        result_.ok = true;
        return result_;
    }

private:
    // Returns false so that callers can report and leave in one statement.
    bool fail(const std::string& msg)
    {
        result_.ok = false;
        result_.error = source_ + ":" + std::to_string(line_no_) + ": " + msg;
        return false;
    }

    // Parses the words from index from to the end. With none left it succeeds with an empty v, so
    // the callers check the count themselves.
    bool numbers(const std::vector<std::string>& w, size_t from, std::vector<double>& v)
    {
        v.clear();
        for (size_t i = from; i < w.size(); ++i) {
            double d;
            if (!to_number(w[i], d)) {
                fail("bad number \"" + w[i] + "\"");
                return false;
            }
            v.push_back(d);
        }
        return true;
    }

    bool need_image()
    {
        if (!cr_) {
            fail("drawing before the first \"image\" line");
            return false;
        }
        return true;
    }

    bool finish_image()
    {
        // No image is open at the first image line or in a text that draws nothing, and that is no
        // error.
        if (!surface_)
            return true;
        // The context goes first, as it draws on the surface, and the flush completes pending
        // drawing before the pixels are read.
        cr_.reset();
        cairo_surface_flush(surface_.get());
        std::string path = out_dir_ + "/" + name_;
        // The temporary name is in the same directory, so the rename stays within one file system
        // and a PNG that failed halfway does not replace an earlier file.
        std::string tmp = path + ".tmp";
        cairo_status_t st = cairo_surface_write_to_png(surface_.get(), tmp.c_str());
        surface_.reset();
        if (st != CAIRO_STATUS_SUCCESS || std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            fail("cannot write " + path);
            return false;
        }
        result_.written.push_back(path);
        return true;
    }

    void path_rrect(double x, double y, double w, double h, double r)
    {
        // The radius is cut to half the shorter side so that the corners cannot overlap: 20 by 10
        // with radius 8 gives 5.
        r = std::min(r, std::min(w, h) / 2);
        // Without a new sub-path the first arc would be joined by a line to an earlier current
        // point. The four arcs then run clockwise from the top right corner, and cairo draws the
        // straight sides between them.
        cairo_new_sub_path(cr_.get());
        cairo_arc(cr_.get(), x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr_.get(), x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr_.get(), x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr_.get(), x + r, y + r, r, M_PI, 1.5 * M_PI);
        cairo_close_path(cr_.get());
    }

    bool shape(bool fill, const std::vector<std::string>& w)
    {
        if (!need_image())
            return false;
        if (w.size() < 2)
            return fail("missing shape");
        std::vector<double> v;
        if (!numbers(w, 2, v))
            return false;
        cairo_t* c = cr_.get();
        cairo_new_path(c);
        const std::string& s = w[1];
        // The name and the number of values must both match; fill circle 5 5 has two values
        // instead of three and falls through to the error at the end.
        if (s == "rect" && v.size() == 4) {
            cairo_rectangle(c, v[0], v[1], v[2], v[3]);
        } else if (s == "rrect" && v.size() == 5) {
            path_rrect(v[0], v[1], v[2], v[3], v[4]);
        } else if (s == "circle" && v.size() == 3) {
            cairo_arc(c, v[0], v[1], v[2], 0, 2 * M_PI);
        } else if (s == "ellipse" && v.size() == 4) {
            // A zero radius would give a scale that cannot be inverted, which puts the cairo
            // context into an error state.
            if (v[2] <= 0 || v[3] <= 0)
                return fail("ellipse radii must be positive");
            // The ellipse is a unit circle under a scale. The path keeps its points when the state
            // is restored, so a stroke made afterwards has the same width all round.
            cairo_save(c);
            cairo_translate(c, v[0], v[1]);
            cairo_scale(c, v[2], v[3]);
            cairo_arc(c, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(c);
        } else if (s == "poly" && v.size() >= 6 && v.size() % 2 == 0) {
            cairo_move_to(c, v[0], v[1]);
            for (size_t i = 2; i < v.size(); i += 2)
                cairo_line_to(c, v[i], v[i + 1]);
            cairo_close_path(c);
        } else {
            return fail("bad " + s + " (shape or number of values)");
        }
        if (fill)
            cairo_fill(c);
        else
            cairo_stroke(c);
        return true;
    }

    // "image NAME.png W H": finishes the image drawn so far and starts a new
    // one, transparent, black, 1 wide, round joins and caps.
    bool begin_image(const std::vector<std::string>& w)
    {
        std::vector<double> v;
        if (w.size() != 4)
            return fail("image NAME.png W H");
        // The earlier image is written before the new name and size are checked, so an error in
        // those still leaves it on disk. A wrong word count, checked above, does not.
        if (!finish_image())
            return false;
        // Without a slash or a leading dot the name stays directly inside out_dir. Five characters
        // is the least that leaves one before the ending, as in a.png.
        const std::string& name = w[1];
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' ||
            name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0)
            return fail("image name must be a plain NAME.png");
        if (!numbers(w, 2, v))
            return false;
        if (v[0] < 1 || v[1] < 1 || v[0] > 8192 || v[1] > 8192 || v[0] != std::floor(v[0]) ||
            v[1] != std::floor(v[1]))
            return fail("image size must be whole numbers 1..8192");
        surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(v[0]), int(v[1])));
        // A new context starts with a fresh state, so translations and colours of the image before
        // do not carry over.
        cr_.reset(cairo_create(surface_.get()));
        name_ = name;
        cairo_set_source_rgba(cr_.get(), 0, 0, 0, 1);
        cairo_set_line_width(cr_.get(), 1);
        cairo_set_line_join(cr_.get(), CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_ROUND);
        return true;
    }

    // "text X Y SIZE \"TEXT\"", or "textc" centred on X.
    bool text(const std::string& op, const std::vector<std::string>& w)
    {
        std::vector<double> v;
        if (!need_image())
            return false;
        if (w.size() != 5)
            return fail(op + " X Y SIZE \"TEXT\"");
        // The text is left out of the copy, because numbers would otherwise try to parse it as a
        // value.
        std::vector<std::string> nums(w.begin(), w.begin() + 4);
        if (!numbers(nums, 1, v))
            return false;
        if (v[2] <= 0)
            return fail("text size must be positive");
        cairo_t* c = cr_.get();
        cairo_select_font_face(c, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(c, v[2]);
        double x = v[0];
        if (op == "textc") {
            cairo_text_extents_t ext;
            cairo_text_extents(c, w[4].c_str(), &ext);
            // Centres on the advance width, which includes the blank room around the letters: an
            // advance of 40 at X 100 starts the text at 80.
            x -= ext.x_advance / 2;
        }
        cairo_move_to(c, x, v[1]);
        cairo_show_text(c, w[4].c_str());
        // Showing text leaves a current point at its end; this clears it.
        cairo_new_path(c);
        return true;
    }

    // Runs one command, from the text or from a replayed drawing. w must not be empty, and false
    // means that fail has already stored the message.
    bool command(const std::vector<std::string>& w)
    {
        const std::string& op = w[0];
        std::vector<double> v;
        if (op == "image")
            return begin_image(w);
        if (op == "color") {
            if (!need_image() || !numbers(w, 1, v))
                return false;
            if (v.size() != 3 && v.size() != 4)
                return fail("color R G B [A]");
            for (double d : v)
                if (d < 0 || d > 255)
                    return fail("colour values are 0..255");
            cairo_set_source_rgba(cr_.get(), v[0] / 255, v[1] / 255, v[2] / 255,
                                  v.size() == 4 ? v[3] / 255 : 1.0);
            return true;
        }
        if (op == "width") {
            if (!need_image() || !numbers(w, 1, v))
                return false;
            if (v.size() != 1 || v[0] <= 0)
                return fail("width W (positive)");
            // cairo applies the transformation in force at the stroke to the width, so width 3 in
            // a drawing used at scale 2 comes out 6 wide.
            cairo_set_line_width(cr_.get(), v[0]);
            return true;
        }
        if (op == "translate") {
            if (!need_image() || !numbers(w, 1, v))
                return false;
            if (v.size() != 2)
                return fail("translate DX DY");
            // Moves add up: translate 32 0 twice puts the origin at 64.
            cairo_translate(cr_.get(), v[0], v[1]);
            return true;
        }
        if (op == "fill" || op == "stroke")
            return shape(op == "fill", w);
        if (op == "define") {
            if (w.size() != 2)
                return fail("define NAME");
            if (drawings_.count(w[1]) != 0)
                return fail("drawing " + w[1] + " defined twice");
            recording_ = w[1];
            // Creates the entry at once, so a definition without lines still exists and can be
            // used, drawing nothing.
            drawings_[recording_];
            return true;
        }
        if (op == "end") {
            if (recording_.empty())
                return fail("\"end\" without \"define\"");
            recording_.clear();
            return true;
        }
        if (op == "use")
            return use(w);
        if (op == "line") {
            if (!need_image() || !numbers(w, 1, v))
                return false;
            if (v.size() < 4 || v.size() % 2 != 0)
                return fail("line X Y X Y ...");
            cairo_new_path(cr_.get());
            cairo_move_to(cr_.get(), v[0], v[1]);
            for (size_t i = 2; i < v.size(); i += 2)
                cairo_line_to(cr_.get(), v[i], v[i + 1]);
            cairo_stroke(cr_.get());
            return true;
        }
        if (op == "text" || op == "textc")
            return text(op, w);
        return fail("unknown command \"" + op + "\"");
    }

    // Draws a recorded drawing inside a saved state: moved, then scaled.
    bool use(const std::vector<std::string>& w)
    {
        std::vector<double> v;
        if (!need_image())
            return false;
        if (w.size() < 2)
            return fail("use NAME [X Y [SCALE]]");
        if (!numbers(w, 2, v))
            return false;
        if (v.size() != 0 && v.size() != 2 && v.size() != 3)
            return fail("use NAME [X Y [SCALE]]");
        if (v.size() == 3 && v[2] <= 0)
            return fail("scale must be positive");
        const auto found = drawings_.find(w[1]);
        if (found == drawings_.end())
            return fail("no drawing " + w[1]);
        // Names are looked up when used, so a drawing can name itself. Eight levels may be open at
        // once; the ninth ends here instead of recursing without end.
        if (depth_ >= 8)
            return fail("drawings used too deeply (a drawing using itself?)");
        const int line = line_no_;
        // The move comes before the scale, so X and Y are in the caller's units: use NAME 10 20 2
        // puts the drawing's point 3 4 at 16 28.
        cairo_save(cr_.get());
        if (v.size() >= 2)
            cairo_translate(cr_.get(), v[0], v[1]);
        if (v.size() == 3)
            cairo_scale(cr_.get(), v[2], v[2]);
        ++depth_;
        bool ok = true;
        for (const Line& l : found->second) {
            line_no_ = l.number;
            if (!command(l.words)) {
                ok = false;
                break;
            }
        }
        // Reached after a failed line too, so the depth and the cairo state stay balanced.
        --depth_;
        cairo_restore(cr_.get());
        if (ok)
            line_no_ = line;
        return ok;
    }

    struct Line {
        int number;
        std::vector<std::string> words;
    };

    std::string source_;
    std::string out_dir_;
    std::map<std::string, std::vector<Line>> drawings_;
    std::string recording_; // the drawing being defined, or empty
    int depth_ = 0;
    int line_no_ = 0;
    std::string name_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
    // Declared after surface_, so it is destroyed before it.
    std::unique_ptr<cairo_t, ContextDeleter> cr_;
    XrImageGenResult result_;
};

} // namespace

XrImageGenResult xr_generate_images(const std::string& text, const std::string& source,
                                    const std::string& out_dir)
{
    Generator g(source, out_dir);
    return g.run(text);
}
