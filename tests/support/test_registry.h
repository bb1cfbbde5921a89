#pragma once
// Every test class of a folder's executable registers itself here; the shared main runs them all.
// Usage, at the end of a test file:   KESTROVA_TEST(ProductRepositoryTest)  then  #include "x_test.moc"
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kestrova::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<std::pair<const char*, TestFactory>>& registry();

struct Registrar {
    Registrar(const char* name, TestFactory factory) { registry().emplace_back(name, std::move(factory)); }
};

} // namespace kestrova::test

#define KESTROVA_TEST(Class) \
    static ::kestrova::test::Registrar kestrovaRegistrar_##Class(#Class, [] { return std::make_unique<Class>(); });
