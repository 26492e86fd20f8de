# Match servers under Nomad, from the image of scripts/image.sh (loaded on
# every client node, or pushed to a registry the nodes reach). Each
# allocation takes a dynamic port for the game (TCP for clients, UDP for
# the world updates, the same number) and one for the admin endpoint,
# whose /healthz Nomad checks. See docs/fleet.md.
job "rts-server" {
  datacenters = ["dc1"]
  type        = "service"

  group "match" {
    count = 2

    network {
      port "game" {}
      port "admin" {}
    }

    service {
      name     = "rts-server"
      provider = "nomad"
      port     = "game"

      check {
        name     = "healthz"
        type     = "http"
        port     = "admin"
        path     = "/healthz"
        interval = "10s"
        timeout  = "2s"
      }
    }

    # A server that ends (after a stop, or killed by a failed check) is
    # started again in place.
    restart {
      attempts = 3
      interval = "5m"
      delay    = "2s"
      mode     = "delay"
    }

    task "server" {
      driver = "docker"

      config {
        image = "rts-server:0.1.0"
        # The host's network: the game port is the same number for TCP and
        # UDP without a mapping. The admin endpoint has no authentication:
        # keep its port closed to everything but the Nomad agent.
        network_mode = "host"
        args = [
          "--port", "${NOMAD_PORT_game}",
          "--admin", "${NOMAD_IP_admin}:${NOMAD_PORT_admin}",
          "--log-time",
          "arena",
        ]
        ulimit {
          nofile = "4096:4096"
        }
      }

      # SIGTERM is the orderly stop (measured 0.2-0.6 s in a busy match).
      kill_signal  = "SIGTERM"
      kill_timeout = "15s"

      resources {
        # MHz and MB; measured in busy matches: 0.013-0.041 cores and
        # 100-115 MB on 1000 x 1000 maps, 21 MB on arena.
        cpu    = 300
        memory = 128
        memory_max = 256
      }
    }
  }
}
