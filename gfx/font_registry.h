#pragma once
// Where the font files to draw with come from: faces a process registered privately (the theme's
// own fonts), else the system's fonts through fontconfig.
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Faces registered privately by this process, by family name. Thread-safe.
class CFontFaceRegistry {
public:
    struct Face {
        std::string file;
        long index = 0;  // face index inside the file (collections hold several)
        std::string style;
        bool bold = false;
        bool italic = false;
    };

    static CFontFaceRegistry& Instance();

    // Registers every face of a font file; returns how many (0 when the file is not a font).
    int Add(const std::string& file);
    // Forgets every face of that file; false when none was registered from it.
    bool Remove(const std::string& file);
    // The first registered face of a family (exact name); false when there is none.
    bool Find(const std::string& family, Face* face) const;
    // The registered face of a family whose weight and slant fit best; false when there is none.
    bool FindStyled(const std::string& family, bool bold, bool italic, Face* face) const;
    std::vector<std::string> Families() const;

private:
    mutable std::mutex lock_;
    std::multimap<std::string, Face> faces_;
};

// Weights from this one up (600, semi-bold) draw bold.
inline constexpr int kBoldFromWeight = 600;

// A face to draw with.
struct ResolvedFace {
    std::string file;
    long index = 0;
    bool bold = false;    // the face is bold itself (else a bold request is met by emboldening)
    bool italic = false;  // the face is slanted itself
};

// The face for a family at a weight (400 normal, 700 bold) and slant: the privately registered
// face of that family that fits best, else the system's best match through fontconfig, which is
// another family when this one is not installed. False when no font can be found at all.
bool ResolveFace(const std::string& family, int weight, bool italic, ResolvedFace* face);

// The font file to draw a family with at normal weight; empty when there is none.
std::string ResolveFontFile(const std::string& family);
