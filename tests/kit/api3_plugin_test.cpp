// The entry of a one-function API-3 plugin, against recording stand-ins for
// the host's calls: what it registers, and that the registered create runs
// its body inside the boundary.
#include "framehost/kit/api3_plugin.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

struct Registered {
    std::string identifier, ns, description, name, signature;
    int apiVersion = 0;
    VSPublicFunction create = nullptr;
    void *data = nullptr;
};

// The plugin handle stands in for the record the host's calls write to.
Registered &Record(VSPlugin *plugin) { return *reinterpret_cast<Registered *>(plugin); }

void VS_CC Configure(const char *identifier, const char *ns, const char *description, int apiVersion, int,
                     VSPlugin *plugin) {
    Registered &r = Record(plugin);
    r.identifier = identifier;
    r.ns = ns;
    r.description = description;
    r.apiVersion = apiVersion;
}

void VS_CC Register(const char *name, const char *args, VSPublicFunction create, void *data, VSPlugin *plugin) {
    Registered &r = Record(plugin);
    r.name = name;
    r.signature = args;
    r.create = create;
    r.data = data;
}

// The input map stands in for the body to run, the output map for its error.
void Body(const VSMap *in, VSMap *, VSCore *, const VSAPI *) {
    (*reinterpret_cast<const std::function<void()> *>(in))();
}

constexpr fh::kit::Arg kArgs[] = {{.name = "clip", .type = fh::kit::ArgType::Clip},
                                  {.name = "radius", .optional = true, .fallback = 2}};
constexpr fh::kit::FunctionDoc kDoc{.ns = "demo", .name = "Blur", .args = kArgs, .summary = "", .returns = ""};
constexpr fh::kit::Api3Plugin kPlugin{"org.example.demo", "demo", "A demo", 0x30001, kDoc, "demo.Blur", Body};

TEST(KitApi3Plugin, RegistersTheTableAndGuardsTheCreateBody) {
    Registered r;
    fh::kit::InitApi3Plugin(kPlugin, Configure, Register, reinterpret_cast<VSPlugin *>(&r));
    EXPECT_EQ(r.identifier, "org.example.demo");
    EXPECT_EQ(r.ns, "demo");
    EXPECT_EQ(r.description, "A demo");
    EXPECT_EQ(r.apiVersion, 0x30001);
    EXPECT_EQ(r.name, "Blur");
    EXPECT_EQ(r.signature, "clip:clip;radius:int:opt;");
    ASSERT_NE(r.create, nullptr);

    VSAPI api{};
    api.setError = [](VSMap *out, const char *text) { *reinterpret_cast<std::string *>(out) = text; };
    const struct {
        std::function<void()> body;
        const char *error;
    } cases[] = {
        {[] {}, ""},
        {[] { throw std::runtime_error("no frames"); }, "demo.Blur: no frames"},
        {[] { throw fh::kit::CompleteError("Invalid radius"); }, "Invalid radius"},
    };
    for (const auto &c : cases) {
        std::string error;
        r.create(reinterpret_cast<const VSMap *>(&c.body), reinterpret_cast<VSMap *>(&error), r.data, nullptr, &api);
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
