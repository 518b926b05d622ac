// Boost.Asio (with its TLS layer) and Boost.Beast compiled once for the whole program.
// Every unit that includes them sees BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION (public definitions of vo_asio), so their non-template
// parts are compiled here alone instead of in each user.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
