#include "filters/Bessel.h"

#include <cmath>
#include <limits>

namespace Dsp_old
{

namespace
{

constexpr int32_t kMaxIterations = 80;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kLn2 = 0.6931471805599453;

// A root whose imaginary part is this small relative to its real part is made exactly real, so
// real roots of real polynomials do not come back as near-real pairs.
constexpr double kRealRootTolerance = 2e-14;

// Fractional steps taken every tenth iteration break the limit cycles Laguerre can fall into.
constexpr double kCycleBreakingFractions[] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};

} // namespace

bool RootFinder::Laguerre(int32_t m, const Complex* a, Complex& x)
{
    if (m < 1)
    {
        return false;
    }
    const double md = static_cast<double>(m);
    for (int32_t k = 1; k <= kMaxIterations; ++k)
    {
        // b ends as p(x), d as p'(x) and f as p''(x)/2; err bounds the rounding in b.
        Complex b = a[m];
        double err = std::abs(b);
        Complex d(0.0, 0.0);
        Complex f(0.0, 0.0);
        const double abx = std::abs(x);
        for (int32_t j = m - 1; j >= 0; --j)
        {
            f = x * f + d;
            d = x * d + b;
            b = x * b + a[j];
            err = std::abs(b) + abx * err;
        }
        err = err * kEpsilon;
        if (std::abs(b) <= err)
        {
            return true;
        }

        const Complex g = d / b;
        const Complex g2 = g * g;
        const Complex h = g2 - (2.0 * f) / b;
        const Complex sq = std::sqrt((md - 1.0) * (md * h - g2));
        const Complex gp = g + sq;
        const Complex gm = g - sq;
        const double abp = std::abs(gp);
        const double abm = std::abs(gm);
        const Complex denominator = abm > abp ? gm : gp;

        Complex dx;
        if ((abp > abm ? abp : abm) > 0.0)
        {
            dx = Complex(md, 0.0) / denominator;
        }
        else
        {
            const double angle = static_cast<double>(k);
            dx = (1.0 + abx) * Complex(std::cos(angle), std::sin(angle));
        }

        const Complex x1 = x - dx;
        if (x1.real() == x.real() && x1.imag() == x.imag())
        {
            return true;
        }
        if (k % 10 != 0)
        {
            x = x1;
        }
        else
        {
            x = x - kCycleBreakingFractions[k / 10 - 1] * dx;
        }
    }
    return false;
}

bool RootFinder::Solve(int32_t degree, PointList& roots, bool polish, bool sort)
{
    const int32_t n = degree;
    if (n < 0 || n > capacity || n > roots.capacity)
    {
        return false;
    }
    for (int32_t i = 0; i <= n; ++i)
    {
        work[i] = coefficients[i];
    }
    roots.count = n;

    bool converged = true;
    for (int32_t j = n; j >= 1; --j)
    {
        Complex x(0.0, 0.0);
        converged = Laguerre(j, work, x) && converged;
        if (std::fabs(x.real()) * kRealRootTolerance >= std::fabs(x.imag()))
        {
            x = Complex(x.real(), 0.0);
        }
        roots.points[j - 1] = x;

        // Divide the work polynomial by (s - x), leaving the quotient in work[0..j-1].
        Complex b = work[j];
        for (int32_t k = j - 1; k >= 0; --k)
        {
            const Complex c = work[k];
            work[k] = b;
            b = x * b + c;
        }
    }

    if (polish)
    {
        for (int32_t k = 0; k < n; ++k)
        {
            converged = Laguerre(n, coefficients, roots.points[k]) && converged;
        }
    }

    if (sort && n >= 2)
    {
        for (int32_t j = 1; j < n; ++j)
        {
            const Complex x = roots.points[j];
            int32_t i = j - 1;
            while (i >= 0 && x.real() < roots.points[i].real())
            {
                roots.points[i + 1] = roots.points[i];
                --i;
            }
            roots.points[i + 1] = x;
        }
    }
    return converged;
}

Complex RootFinder::Eval(int32_t n, Complex x) const
{
    if (x.real() == 0.0 && x.imag() == 0.0)
    {
        return coefficients[0];
    }
    if (n < 0 || n > capacity)
    {
        return Complex(0.0, 0.0);
    }
    const Complex logX(std::log(std::abs(x)), std::atan2(x.imag(), x.real()));
    Complex sum(0.0, 0.0);
    for (int32_t i = 0; i <= n; ++i)
    {
        sum = sum + coefficients[i] * std::exp(Complex(static_cast<double>(i), 0.0) * logX);
    }
    return sum;
}

double Factorial(double x)
{
    if (std::isnan(x))
    {
        return x;
    }
    // Multiplying upwards from 1 rounds exactly as the recursion x * (x - 1)! does, and cannot
    // run away on a fractional or negative argument.
    double result = 1.0;
    for (double v = 1.0; v <= x; v = v + 1.0)
    {
        result = v * result;
        if (std::isinf(result))
        {
            break;
        }
    }
    return result;
}

bool Bessel::CanDesign(const DesignSpec& spec)
{
    return spec.order >= 0 && spec.order <= kMaxOrder;
}

bool Bessel::DesignBesselPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!CanDesign(spec) || !HasRoomForOrder(n))
    {
        return false;
    }

    RootFinderSpace<100> finder;
    Complex* coefficients = finder.GetCoefficients();
    // Reverse Bessel polynomial, lowest power first: (2n - i)! / (2^(n-i) i! (n - i)!).
    for (int32_t i = 0; i <= n; ++i)
    {
        const double numerator = Factorial(static_cast<double>(2 * n - i));
        const double denominator =
            std::ldexp(1.0, n - i) * (Factorial(static_cast<double>(i)) * Factorial(static_cast<double>(n - i)));
        coefficients[i] = Complex(numerator / denominator, 0.0);
    }
    const bool converged = finder.Solve(n, *poles, false, false);

    zeros->count = n;
    if (n > 0)
    {
        // Moves the -3 dB point of the unit-delay polynomial close to 1 rad/s.
        const double scale = 1.0 / std::sqrt(static_cast<double>(2 * n - 1) * kLn2);
        for (int32_t i = 0; i < n; ++i)
        {
            const Complex p = poles->points[i];
            poles->points[i] = Complex(p.real() * scale, p.imag() * scale);
            zeros->points[i] = Complex(std::numeric_limits<double>::infinity(), 0.0);
        }
    }
    normalW = 0.0;
    normalGain = 1.0;
    return converged;
}

} // namespace Dsp_old
