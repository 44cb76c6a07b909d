#pragma once

// Puts the process into a German locale, whose decimal separator is a comma, for a test's
// lifetime, as a host in Germany runs: C formatting and parsing (printf, strtod) then use the
// comma. Linux: the locale the build generated for the tests (VORLEX_TEST_LOCALE_DIR, through
// LOCPATH), else an installed one; Windows: the system's German locale.

#include <clocale>
#include <cstdlib>
#include <string>

class ScopedGermanLocale
{
public:
    ScopedGermanLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous = current != nullptr ? current : "C";
#if !defined(_WIN32) && defined(VORLEX_TEST_LOCALE_DIR)
        const char* path = std::getenv("LOCPATH");
        hadLocPath = path != nullptr;
        previousLocPath = path != nullptr ? path : "";
        setenv("LOCPATH", VORLEX_TEST_LOCALE_DIR, 1);
#endif
#if defined(_WIN32)
        const char* names[] = {"German_Germany.1252", "de-DE", "German"};
#else
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8"};
#endif
        for (const char* name : names)
        {
            if (std::setlocale(LC_ALL, name) != nullptr)
            {
                const std::lconv* conventions = std::localeconv();
                ok = conventions != nullptr && std::string(conventions->decimal_point) == ",";
                if (ok)
                {
                    break;
                }
            }
        }
        if (!ok)
        {
            Restore();
        }
    }

    ~ScopedGermanLocale() { Restore(); }
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;

    /** Whether the process now runs in a German locale with a decimal comma. */
    bool Ok() const { return ok; }

    static constexpr const char* kMissing =
        "no German locale with a decimal comma could be set (Linux: localedef and the locales "
        "package make one at configure time)";

private:
    void Restore()
    {
        std::setlocale(LC_ALL, previous.c_str());
#if !defined(_WIN32) && defined(VORLEX_TEST_LOCALE_DIR)
        if (hadLocPath)
        {
            setenv("LOCPATH", previousLocPath.c_str(), 1);
        }
        else
        {
            unsetenv("LOCPATH");
        }
#endif
    }

    bool ok = false;
    std::string previous;
    bool hadLocPath = false;
    std::string previousLocPath;
};
