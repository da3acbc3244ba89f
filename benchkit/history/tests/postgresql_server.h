// A PostgreSQL server of the tests' own: a cluster made by Debian's initdb in a temporary
// folder, run as a user other than root, reached only through its Unix socket in that folder
// (the port names the socket; no TCP), stopped at the end or when the test process dies. Each
// store gets a database of its own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
        // The server runs as a child of the test, ended with it even when the test is killed.
        const std::string postgres = (bin / "postgres").string();
        const std::string port = std::to_string(port_);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            const passwd* pw = geteuid() == 0 ? getpwnam("postgres") : nullptr;
            if (pw &&
                (setgid(pw->pw_gid) != 0 || setgroups(0, nullptr) != 0 || setuid(pw->pw_uid) != 0))
                _exit(97);
            // SIGQUIT: the server's immediate stop. Set after the change of user, which clears it.
            prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (getppid() != parent) _exit(96);
            const int log =
                open((dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            execl(postgres.c_str(), postgres.c_str(), "-D", data.c_str(), "-k", dir_.c_str(), "-c",
                  "listen_addresses=", "-p", port.c_str(), "-c", "max_connections=60",
                  static_cast<char*>(nullptr));
            _exit(98);
        }
        for (int i = 0; i < 600; ++i) {
            if (PQping(url("postgres").c_str()) == PQPING_OK) return true;
            usleep(50000);
        }
        error = "the PostgreSQL server did not start: see " + (dir_ / "server.log").string();
        stop();
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);  // the server's fast stop: its sessions end, nothing is kept
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        std::filesystem::remove_all(dir_);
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
    pid_t pid_ = 0;
};

}  // namespace history_test
