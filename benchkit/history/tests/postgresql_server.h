// A PostgreSQL server of the tests' own: a cluster made by Debian's initdb in a temporary
// folder, run as a user other than root, reached only through its Unix socket in that folder
// (the port names the socket; no TCP), stopped at the end. Each store gets a database of its own.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace history_test {

class PostgresqlServer {
   public:
    // Where Debian keeps the server's programs; empty when PostgreSQL is not installed.
    static std::filesystem::path programs() {
        std::error_code ec;
        for (const char* version : {"17", "16", "15", "14", "13"}) {
            const std::filesystem::path bin =
                std::string("/usr/lib/postgresql/") + version + "/bin";
            if (std::filesystem::exists(bin / "initdb", ec)) return bin;
        }
        return {};
    }

    // Starts the server; false with the reason (in `error`) when it cannot.
    bool start(std::string& error) {
        const std::filesystem::path bin = programs();
        if (bin.empty()) {
            error = "no PostgreSQL server installed (Debian's postgresql)";
            return false;
        }
        dir_ = std::filesystem::temp_directory_path() / ("benchkit_pg_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        port_ = 20000 + getpid() % 20000;
        // The server refuses to run as root: as root, it runs as the postgres user.
        std::string as_user;
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                error = "running as root and there is no postgres user to run the server as";
                return false;
            }
            if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error = "cannot give " + dir_.string() + " to the postgres user";
                return false;
            }
            as_user = "setpriv --reuid=postgres --regid=postgres --init-groups ";
        }
        const std::string data = (dir_ / "data").string();
        const std::string init = as_user + (bin / "initdb").string() + " -D " + data +
                                 " -U benchkit --auth=trust -E UTF8 --no-sync >" +
                                 (dir_ / "initdb.log").string() + " 2>&1";
        if (std::system(init.c_str()) != 0) {
            error = "initdb failed: see " + (dir_ / "initdb.log").string();
            return false;
        }
        const std::string start_server = as_user + (bin / "pg_ctl").string() + " -D " + data +
                                         " -w -t 60 -l " + (dir_ / "server.log").string() +
                                         " -o \"-k " + dir_.string() +
                                         " -c listen_addresses='' -p " + std::to_string(port_) +
                                         " -c max_connections=60\" start >/dev/null 2>&1";
        if (std::system(start_server.c_str()) != 0) {
            error = "the PostgreSQL server did not start: see " + (dir_ / "server.log").string();
            return false;
        }
        stop_command_ = as_user + (bin / "pg_ctl").string() + " -D " + data +
                        " -m immediate stop >/dev/null 2>&1";
        return true;
    }

    void stop() {
        if (!stop_command_.empty() && std::system(stop_command_.c_str()) == 0)
            std::filesystem::remove_all(dir_);
        stop_command_.clear();
    }

    // The URL of a database of that name, made empty when it is not there yet.
    std::string database(const std::string& name) {
        PGconn* conn =
            PQconnectdb((url("postgres") + "&options=-c%20client_min_messages%3Dwarning").c_str());
        PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + name).c_str()));
        PQclear(PQexec(conn, ("CREATE DATABASE " + name).c_str()));
        PQfinish(conn);
        return url(name);
    }

    std::string url(const std::string& name) const {
        return "postgresql://benchkit@/" + name + "?host=" + dir_.string() +
               "&port=" + std::to_string(port_);
    }

   private:
    std::filesystem::path dir_;
    int port_ = 0;
    std::string stop_command_;
};

}  // namespace history_test
